#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "api/src/dto/record_support.h"

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tobrix::api {

// Lets failing expectations show records in their text form.
template <class T>
requires requires(const T& value) {
    { value.toString() } -> std::same_as<QString>;
}
void PrintTo(const T& value, std::ostream* out) {
    *out << value.toString().toStdString();
}

}  // namespace tobrix::api

namespace tobrix::test {

inline core::Json json(const char* text) {
    return core::Json::parse(text);
}

// Reads with the given reader and returns the failure it raised; fails the test when none came.
template <class Read>
api::DecodingError decodingFailure(Read read, const core::Json& value) {
    try {
        read(value);
    } catch (const api::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "reading succeeded: " << value.dump();
    return api::DecodingError({}, {}, {});
}

}  // namespace tobrix::test
