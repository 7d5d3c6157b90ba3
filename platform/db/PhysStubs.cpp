/*
 * Defines the MySQL, ODBC, MSSQL, FB and IB connect functions so that each ignores its parameters
 * and raises an EFDException with code 330, never returning a connection.
 */
#include "db/detail/Phys.h"
namespace db::detail {
std::unique_ptr<IPhysConnection> ConnectMySQL(const TConnectParams&) { RaiseLayerError("MySQL", 330, "x"); }
std::unique_ptr<IPhysConnection> ConnectODBC(const TConnectParams&) { RaiseLayerError("ODBC", 330, "x"); }
std::unique_ptr<IPhysConnection> ConnectMSSQL(const TConnectParams&) { RaiseLayerError("MSSQL", 330, "x"); }
std::unique_ptr<IPhysConnection> ConnectFB(const TConnectParams&) { RaiseLayerError("FB", 330, "x"); }
std::unique_ptr<IPhysConnection> ConnectIB(const TConnectParams&) { RaiseLayerError("IB", 330, "x"); }
}
