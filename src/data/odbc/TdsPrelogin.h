// Asking a SQL Server whether it encrypts, without logging in.
//
// Opens a TCP connection, sends one PRELOGIN packet that asks for
// encryption (as FreeTDS's Encryption=require does), reads the answer and
// closes; nothing else is sent, so no login and no password ever leave. Used
// after FreeTDS refused a connection, to tell the user why: the driver's own
// message does not say that the server declined encryption.
#pragma once

#include <optional>
#include <string>

namespace data::odbc {

enum class ServerEncryption { Declined, Offered };

// nullopt when the server cannot be reached in `timeoutSeconds` or does not
// answer a PRELOGIN the way SQL Server does.
std::optional<ServerEncryption> AskServerEncryption(const std::string& host, unsigned port,
                                                    unsigned timeoutSeconds);

}  // namespace data::odbc
