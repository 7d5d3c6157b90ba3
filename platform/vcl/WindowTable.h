// The window table's records, shared by the controls (which keep them current) and the window functions.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "vcl/Messages.h"
#include "vcl/Types.h"

namespace vcl {
class TWinControl;

namespace wintable {

struct TRecord {
  TWinControl* Control = nullptr;  // nullptr for simulated windows
  std::string ClassName;
  std::string Text;
  TRect Rect;  // screen coordinates
  TSize Client;
  bool Visible = false;
  bool Enabled = true;
  HWND Parent = nullptr;
  HWND Owner = nullptr;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  DWORD ProcessId = 0;
  std::vector<HWND> Children;
  std::map<DWORD, std::vector<uint8_t>> Attributes;
  std::vector<TMessage> Received;  // simulated windows only
};

// All of these lock the table; none calls out while holding the lock.
void Add(HWND hwnd, const TRecord& record);
void Remove(HWND hwnd);
void SetText(HWND hwnd, const std::string& text);
void SetRect(HWND hwnd, const TRect& screenRect, TSize client);
void SetVisible(HWND hwnd, bool visible);
void SetEnabled(HWND hwnd, bool enabled);
void SetStyles(HWND hwnd, DWORD style, DWORD exStyle, HWND owner);
void BringToTop(HWND hwnd);
void SetForeground(HWND hwnd);
void RecordMessage(HWND hwnd, const TMessage& message);
// A copy of the record; false when there is none.
bool Get(HWND hwnd, TRecord& out);
std::vector<HWND> TopLevel();
void SetProcessId(HWND hwnd, DWORD processId);

}  // namespace wintable
}  // namespace vcl
