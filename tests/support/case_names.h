#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace corvana {

// Names a parameterised case after its `description` member, in the letters GoogleTest allows, so
// the names CTest discovers are readable and the same in every run.
struct DescriptionName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name;
    bool capital = true;
    for (const char c : std::string(info.param.description)) {
      if (std::isalnum(static_cast<unsigned char>(c))) {
        name.push_back(capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
        capital = false;
      } else {
        capital = true;
      }
    }
    return name + "_" + std::to_string(info.index);
  }
};

}  // namespace corvana
