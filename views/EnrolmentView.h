// SPDX-License-Identifier: MIT
// How --enrol writes a TPM's enrolment: plain text (PEM blocks a verifier
// can cut out, hex for the public areas and names) or one JSON object.
#pragma once

#include "Enrolment.h"

#include <string>

std::string FormatEnrolmentText(const TEnrolment& Enrolment, const std::string& Device);
std::string FormatEnrolmentJson(const TEnrolment& Enrolment, const std::string& Device);
