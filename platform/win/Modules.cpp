// Module loading and export probing over dlopen/dlsym and libelf.
#include "win/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "rtl/Files.h"
#include "win/detail/Elf.h"
#include "win/detail/Loader.h"

namespace win {
namespace {

// Carries Windows-style module calls over to the dynamic loader, with the loader's own link_map
// pointer serving as the HMODULE. Handles and names are looked up by walking the loader's list
// inside a dl_iterate_phdr callback, which passes its result back through a small lookup struct.
// FreeLibrary and GetProcAddress run a handle through LookupLoadedModule before dlclose or dlsym
// sees it, so one that is not in the list fails with an error code. dlerror keeps a message until
// it is read, so it is cleared before a call whose text will be reported.
std::string LoaderError() {
  const char* text = dlerror();
  return text ? text : "";
}

// dlerror gives only text, so the code is picked by wording. A missing dependency produces the
// same "cannot open" text as a missing file, and both become ERROR_MOD_NOT_FOUND; other text falls
// through to ERROR_BAD_EXE_FORMAT.
DWORD CodeForLoadError(const std::string& text) {
  if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  if (text.find("cannot open shared object file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

std::string MainProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<size_t>(n));
}

HMODULE MainProgram() {
  void* handle = dlopen(nullptr, RTLD_NOW);
  if (handle) dlclose(handle);  // the main program's map lives as long as the process
  return static_cast<HMODULE>(handle);
}

// Shared by the callbacks of one dl_iterate_phdr run: Checked makes the list walk happen once,
// Known tells whether Wanted was in it. Wanted is only compared, not followed, so it may point to
// a module already gone.
struct TLookup {
  const link_map* Wanted;
  bool Checked = false;
  bool Known = false;
  detail::TLoadedModule* Info;
};

// Runs under the loader's lock, so walking its list cannot race with a dlclose on another thread.
int CollectModule(dl_phdr_info* phdr, size_t, void* data) {
  auto* lookup = static_cast<TLookup*>(data);
  if (!lookup->Checked) {
    lookup->Checked = true;
    for (const link_map* map = _r_debug.r_map; map; map = map->l_next) {
      if (map != lookup->Wanted) continue;
      lookup->Known = true;
      lookup->Info->Base = map->l_addr;
      lookup->Info->Path = map->l_name ? map->l_name : "";
      break;
    }
    if (!lookup->Known) return 1;
  }
  const char* name = phdr->dlpi_name ? phdr->dlpi_name : "";
  // The callback is given no link_map, so the object is recognised by load base and name together;
  // Path must still hold the loader's raw name here.
  if (phdr->dlpi_addr != lookup->Info->Base || lookup->Info->Path != name) return 0;
  for (int i = 0; i < phdr->dlpi_phnum; ++i) {
    const ElfW(Phdr)& seg = phdr->dlpi_phdr[i];
    // Segment addresses are relative to the load base: base 0x7f0000000000 with p_vaddr 0x1000
    // starts at 0x7f0000001000.
    if (seg.p_type == PT_LOAD) lookup->Info->Segments.push_back({phdr->dlpi_addr + seg.p_vaddr, seg.p_memsz});
  }
  return 0;
}

}  // namespace

namespace detail {

bool LookupLoadedModule(HMODULE module, TLoadedModule& info) {
  info = TLoadedModule{};
  if (!module) module = MainProgram();
  TLookup lookup{reinterpret_cast<const link_map*>(module), false, false, &info};
  dl_iterate_phdr(CollectModule, &lookup);
  if (!lookup.Known) return false;
  // The loader names the main program with an empty string. Path is rewritten only now because
  // CollectModule compares it with the loader's spelling.
  if (info.Path.empty()) {
    info.Path = MainProgramPath();
  } else if (info.Path.front() != '/') {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(info.Path, ec);
    if (!ec) info.Path = absolute.string();
  }
  return true;
}

}  // namespace detail

HMODULE LoadLibrary(const std::string& fileName) {
  if (fileName.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The loader opens the file without care for its kind: a FIFO would hold the loading thread until written.
  if (fileName.find('/') != std::string::npos) {
    try {
      rtl::TFileReader probe(fileName);
    } catch (const rtl::EFileNotFoundException&) {
      // The loader says it in its own words.
    } catch (const rtl::Exception& e) {
      SetLastErrorWithDetail(ERROR_BAD_EXE_FORMAT, e.Message());
      return nullptr;
    }
  }
  // Discards an older message, so the text read after a failure belongs to this dlopen.
  dlerror();
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::string text = LoaderError();
    SetLastErrorWithDetail(CodeForLoadError(text), text);
    return nullptr;
  }
  return static_cast<HMODULE>(handle);
}

BOOL FreeLibrary(HMODULE module) {
  // LookupLoadedModule would take nullptr as the main program, so it has to be refused before.
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  detail::TLoadedModule info;
  if (!detail::LookupLoadedModule(module, info)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dlerror();
  if (dlclose(module) != 0) {
    SetLastErrorWithDetail(ERROR_INVALID_HANDLE, LoaderError());
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (!procName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // dlsym reads a null handle as RTLD_DEFAULT and would search the global symbols, hence the
  // explicit main program handle.
  if (!module) module = MainProgram();
  detail::TLoadedModule info;
  if (!detail::LookupLoadedModule(module, info)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();
  void* address = dlsym(module, procName);
  if (!address) {
    std::string text = LoaderError();
    if (text.empty()) text = std::string(procName) + ": symbol not exported";
    SetLastErrorWithDetail(ERROR_PROC_NOT_FOUND, text);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

std::string GetModuleFileName(HMODULE module) {
  detail::TLoadedModule info;
  if (!detail::LookupLoadedModule(module, info)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
  }
  return info.Path;
}

namespace {

struct TNameLookup {
  std::string Wanted;  // a canonical path, or a bare file name
  bool BareName = false;
  const link_map* Found = nullptr;
  bool Walked = false;
};

std::string CanonicalPath(const std::string& path) {
  std::error_code ec;
  // Made absolute first because weakly_canonical can leave a relative path relative when none of
  // it exists. Missing tails are accepted, so a module whose file was deleted after loading can
  // still be compared.
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : canonical.string();
}

bool SameFileNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Runs under the loader's lock (see CollectModule): walks its list once.
int FindModuleByName(dl_phdr_info*, size_t, void* data) {
  auto* lookup = static_cast<TNameLookup*>(data);
  if (lookup->Walked) return 1;
  lookup->Walked = true;
  for (const link_map* map = _r_debug.r_map; map; map = map->l_next) {
    const std::string name = map->l_name ? map->l_name : "";
    // Entries without a name, such as the main program's, cannot match; GetModuleHandle answers an
    // empty name itself.
    if (name.empty()) continue;
    const bool match = lookup->BareName
                           ? SameFileNameIgnoringCase(std::filesystem::path(name).filename().string(), lookup->Wanted)
                           : CanonicalPath(name) == lookup->Wanted;
    if (match) {
      lookup->Found = map;
      break;
    }
  }
  return 1;
}

}  // namespace

HMODULE GetModuleHandle(const std::string& fileName) {
  if (fileName.empty()) return MainProgram();
  TNameLookup lookup;
  // A slash decides the kind: "LIBM.SO.6" matches a loaded "/usr/lib/libm.so.6" by file name,
  // while "./libm.so.6" is resolved against the current folder.
  lookup.BareName = fileName.find('/') == std::string::npos;
  lookup.Wanted = lookup.BareName ? fileName : CanonicalPath(fileName);
  dl_iterate_phdr(FindModuleByName, &lookup);
  if (!lookup.Found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(const_cast<link_map*>(lookup.Found));
}

// dladdr1 hands out the link_map of the object around address, the same pointer dlopen returns as
// its handle. A miss gives nullptr without setting a last error.
HMODULE ModuleFromAddress(const void* address) {
  Dl_info dlInfo;
  link_map* map = nullptr;
  if (!address || dladdr1(address, &dlInfo, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return nullptr;
  return reinterpret_cast<HMODULE>(map);
}

BOOL GetModuleHandleEx(DWORD flags, const void* moduleName, HMODULE* module) {
  if (module) *module = nullptr;
  if (!module || ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                      ? ModuleFromAddress(moduleName)
                      : GetModuleHandle(moduleName ? static_cast<const char*>(moduleName) : "");
  detail::TLoadedModule info;
  if (!found || !detail::LookupLoadedModule(found, info)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) {
    // The loader's own reference, taken on the module already loaded; RTLD_NODELETE makes it last.
    const bool mainProgram = found == MainProgram();
    int mode = RTLD_NOW | RTLD_NOLOAD;
    if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) mode |= RTLD_NODELETE;
    dlerror();
    // RTLD_NOLOAD makes this fail rather than load the file anew if the module went away
    // meanwhile. The main program is asked for with nullptr, since Path holds its file name, which
    // the loader does not list.
    if (!dlopen(mainProgram ? nullptr : info.Path.c_str(), mode)) {
      SetLastErrorWithDetail(ERROR_MOD_NOT_FOUND, LoaderError());
      return FALSE;
    }
  }
  *module = found;
  return TRUE;
}

bool ProbeExport(const std::string& path, const std::string& procName) {
  std::string error;
  switch (detail::ElfFindExport(path, procName, &error)) {
    case detail::TElfExport::Exported: return true;
    case detail::TElfExport::NotExported: SetLastError(ERROR_PROC_NOT_FOUND); return false;
    case detail::TElfExport::Unreadable:
      // Unreadable covers both a missing file and one that is no ELF object; access tells them
      // apart.
      SetLastErrorWithDetail(::access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_FILE_NOT_FOUND,
                             error);
      return false;
  }
  return false;
}

}  // namespace win
