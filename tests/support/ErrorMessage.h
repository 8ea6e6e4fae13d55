// SPDX-License-Identifier: MIT
// The message of the exception a call throws, for tests that check the words
// a person is given.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <string>

// Call's std::exception message; a test failure, and an empty text, when
// Call throws nothing.
template <typename TCall> std::string MessageOf(TCall Call)
{
    try {
        Call();
    } catch (const std::exception& Error) {
        return Error.what();
    }
    ADD_FAILURE() << "no exception";
    return {};
}
