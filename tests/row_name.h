// The name of a row of a parameterised test: the row's own `name` member, so that a failure
// names the case in words.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tarvo::test {

template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& row) {
    return std::string(row.param.name);
}

}  // namespace tarvo::test
