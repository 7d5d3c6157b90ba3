// The layer's exceptions: its own errors (EFDException) and the errors a database server or client reports
// (EFDDBEngineException, with the driver's own text).
#pragma once

#include <string>

#include "db/DB.h"

ZANT_PLATFORM_BEGIN
namespace db {

// What kind of failure the server reported, as far as the driver can tell.
enum TFDCommandExceptionKind {
  ekOther, ekNoDataFound, ekTooManyRows, ekRecordLocked, ekUKViolated, ekFKViolated, ekObjNotExists,
  ekUserPwdInvalid, ekUserPwdExpired, ekUserPwdWillExpire, ekCmdAborted, ekServerGone, ekServerOutput,
  ekArrExecMalfunc, ekInvalidParams
};

// Error codes of the layer itself.
enum : int {
  er_FD_UnknownDriver = 254,          // no driver of that id
  er_FD_CannotLoadVendorLib = 314,    // the client library cannot be loaded
  er_FD_NotConnected = 300,           // a command on a closed connection
  er_FD_CommandNoResultSet = 308,     // Open on a statement that returns no rows
  er_FD_ParamNoValue = 335,           // a parameter of the SQL text has no value
  er_FD_TextHoldsNul = 336,           // a text the server cannot take whole (a NUL for PostgreSQL)
  er_FD_NoTransaction = 320,          // Commit or Rollback without a transaction
  er_FD_NotSupported = 330,           // the driver cannot do that
  er_FD_Aborted = 337                 // the command was cancelled before it reached the server
};

// A failure of the layer: "[FireDAC][Phys][<driver>]-<code>. <text>" or "[FireDAC][Comp]-<code>. <text>".
class EFDException : public EDatabaseError {
 public:
  EFDException(int code, std::string message) : EDatabaseError(std::move(message)), FFDCode(code) {}
  const char* ClassName() const noexcept override { return "EFDException"; }
  int FDCode() const noexcept { return FFDCode; }

 private:
  int FFDCode;
};

// A failure reported by the database: Message() is "[FireDAC][Phys][<driver>] <the driver's text>".
class EFDDBEngineException : public EFDException {
 public:
  EFDDBEngineException(TFDCommandExceptionKind kind, int errorCode, std::string sqlState, std::string driverText,
                       std::string message)
      : EFDException(0, std::move(message)),
        FKind(kind),
        FErrorCode(errorCode),
        FSQLState(std::move(sqlState)),
        FDriverText(std::move(driverText)) {}
  const char* ClassName() const noexcept override { return "EFDDBEngineException"; }
  TFDCommandExceptionKind Kind() const noexcept { return FKind; }
  // The server's or client's own error number (SQLite result code, MySQL error number, ODBC native error ...).
  int ErrorCode() const noexcept { return FErrorCode; }
  // The five-character SQL state where the driver reports one.
  const std::string& SQLState() const noexcept { return FSQLState; }
  // The driver's text alone, without the prefix.
  const std::string& DriverText() const noexcept { return FDriverText; }

 private:
  TFDCommandExceptionKind FKind;
  int FErrorCode;
  std::string FSQLState;
  std::string FDriverText;
};

}  // namespace db
ZANT_PLATFORM_END
