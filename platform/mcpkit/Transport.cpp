// The transport base: session table, broadcast framing and logging.
#include "mcpkit/Transport.h"

namespace mcpkit {

TMcpTransport::TMcpTransport() : FSessions(std::make_shared<TMcpSessionTable>()) {}
TMcpTransport::~TMcpTransport() = default;

void TMcpTransport::Broadcast(const std::string& message) { FSessions->Broadcast(FormatSseEvent(message)); }

void TMcpTransport::Log(const std::string& text) const {
  if (OnLog) OnLog(text);
}

}  // namespace mcpkit
