// Stand-in until the SQL Server provider is built.
#include "base/Exception.h"
#include "base/TextCodec.h"
#include "data/odbc/OdbcProvider.h"

namespace data::odbc {

std::unique_ptr<Provider> OpenSqlServer(const ConnectionString& cs) {
  throw base::Exception("数据提供程序“" + base::SanitizeUtf8(cs.GetOr("Provider")) +
                            "”（SQL Server）在此版本中不可用",
                        base::ErrorKind::Unsupported);
}

}  // namespace data::odbc
