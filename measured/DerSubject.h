// SPDX-License-Identifier: MIT
// The subject of a DER X.509 certificate, as far as a short walk reads it:
// the first common name and organisation; and where a certificate ends.
// Pure; never reads outside Der.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "CN=..., O=..." from a DER X.509 certificate; empty when the walk finds
// neither or the DER does not add up.
std::string CertificateSubject(std::string_view Der);

// The DER SEQUENCE that begins Der (its tag, its definite length of up to 4
// length bytes, its content), without what follows; none where Der does not
// begin with one whose content is all there.
std::optional<std::string_view> LeadingDerSequence(std::string_view Der);
