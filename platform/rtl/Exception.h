// rtl::Exception and the class hierarchy whose names the system shows ("EInvalidOperation: ...").
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "rtl/Platform.h"

ZANT_PLATFORM_BEGIN
namespace rtl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {});
  ~Exception() override;

  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string message) { FMessage = std::move(message); }
  // The Delphi class name, e.g. "EConvertError"; derived classes declared with RTL_EXCEPTION answer their own.
  virtual const char* ClassName() const noexcept;
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

}  // namespace rtl
ZANT_PLATFORM_END

// Declares exception class Name deriving from Base, answering "Name" from ClassName().
// Usable in any module: RTL_EXCEPTION(EqxYamlParseException, rtl::Exception);
#define RTL_EXCEPTION(Name, Base)                                               \
  class Name : public Base {                                                    \
   public:                                                                      \
    using BaseClass = Base;                                                     \
    using BaseClass::BaseClass;                                                 \
    const char* ClassName() const noexcept override { return #Name; }           \
  }

ZANT_PLATFORM_BEGIN
namespace rtl {

RTL_EXCEPTION(EAbort, Exception);
RTL_EXCEPTION(EInvalidOperation, Exception);
RTL_EXCEPTION(EConvertError, Exception);
RTL_EXCEPTION(EListError, Exception);
RTL_EXCEPTION(EStringListError, EListError);
RTL_EXCEPTION(EArgumentException, Exception);
RTL_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
RTL_EXCEPTION(EArgumentNilException, EArgumentException);
RTL_EXCEPTION(ENotSupportedException, Exception);
RTL_EXCEPTION(ENotImplemented, Exception);
RTL_EXCEPTION(EInvalidCast, Exception);
RTL_EXCEPTION(EIntOverflow, Exception);
RTL_EXCEPTION(ERangeError, Exception);
RTL_EXCEPTION(EMathError, Exception);
RTL_EXCEPTION(EInvalidOp, EMathError);
RTL_EXCEPTION(EZeroDivide, EMathError);
RTL_EXCEPTION(EAssertionFailed, Exception);
RTL_EXCEPTION(EEncodingError, Exception);
RTL_EXCEPTION(EThread, Exception);
RTL_EXCEPTION(EInOutError, Exception);
RTL_EXCEPTION(EFileNotFoundException, EInOutError);
RTL_EXCEPTION(EDirectoryNotFoundException, EInOutError);
RTL_EXCEPTION(EFCreateError, EInOutError);
RTL_EXCEPTION(EFOpenError, EInOutError);

// An operating-system call failed; ErrorCode() is the errno (or the Windows-style code a stand-in sets).
class EOSError : public Exception {
 public:
  explicit EOSError(std::string message = {}, int32_t errorCode = 0)
      : Exception(std::move(message)), FErrorCode(errorCode) {}
  const char* ClassName() const noexcept override { return "EOSError"; }
  int32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  int32_t FErrorCode;
};

// Raises EOSError for the current errno with "System Error.  Code: N.\n<text>" as Delphi's RaiseLastOSError does.
[[noreturn]] void RaiseLastOSError();
[[noreturn]] void RaiseLastOSError(int errorCode, const std::string& context = {});

}  // namespace rtl
ZANT_PLATFORM_END
