// SPDX-License-Identifier: MIT
// The subject of a DER X.509 certificate, as far as a short walk reads it:
// the first common name and organisation. Pure; never reads outside Der.
#pragma once

#include <string>
#include <string_view>

// "CN=..., O=..." from a DER X.509 certificate; empty when the walk finds
// neither or the DER does not add up.
std::string CertificateSubject(std::string_view Der);
