// Driver links: the objects through which a program sets a driver's client library (VendorLib).
#pragma once

#include <string>
#include <vector>

#include "db/DB.h"

ZANT_PLATFORM_BEGIN
namespace db {

// The client library path belongs to the driver: the last link that set it decides for every connection opened
// afterwards with that driver; freeing that link puts the driver back to its default libraries. An empty path
// means the default library names, searched the loader's way.
class TFDPhysDriverLink {
 public:
  explicit TFDPhysDriverLink(std::string driverId);
  virtual ~TFDPhysDriverLink();
  TFDPhysDriverLink(const TFDPhysDriverLink&) = delete;
  TFDPhysDriverLink& operator=(const TFDPhysDriverLink&) = delete;

  const std::string& DriverID() const { return FDriverId; }
  const std::string& VendorLib() const { return FVendorLib; }
  void SetVendorLib(const std::string& path);

 private:
  std::string FDriverId;
  std::string FVendorLib;
};

class TFDPhysMySQLDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysMySQLDriverLink() : TFDPhysDriverLink("MySQL") {}
};
class TFDPhysPgDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysPgDriverLink() : TFDPhysDriverLink("PG") {}
};
// SQL Server is reached through the ODBC driver manager; its VendorLib is the manager's library.
class TFDPhysMSSQLDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysMSSQLDriverLink() : TFDPhysDriverLink("MSSQL") {}
};
class TFDPhysSQLiteDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysSQLiteDriverLink() : TFDPhysDriverLink("SQLite") {}
};
class TFDPhysIBDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysIBDriverLink() : TFDPhysDriverLink("IB") {}
};
class TFDPhysFBDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysFBDriverLink() : TFDPhysDriverLink("FB") {}
};
class TFDPhysODBCDriverLink : public TFDPhysDriverLink {
 public:
  TFDPhysODBCDriverLink() : TFDPhysDriverLink("ODBC") {}
};

// The client library a driver uses now: the path a link set, or "" for its defaults.
std::string DriverVendorLib(const std::string& driverId);
// The library names a driver tries when no path is set, in order ("libsqlite3.so.0" ...); empty for an unknown id.
std::vector<std::string> DriverDefaultVendorLibs(const std::string& driverId);

}  // namespace db
ZANT_PLATFORM_END
