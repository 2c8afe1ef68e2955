// A command line split into positional arguments and the options a command declared: "--name value",
// "--name=value", "-x value", flags without a value, "-" as a positional and "--" ending the options.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cCommand.h"

class cArguments {
 public:
  // False with `error` set when an option is unknown, lacks its value or comes twice.
  bool Parse(const std::vector<std::string>& words, const std::vector<cOption>& options, std::string& error);

  bool Has(const std::string& name) const { return mValues.count(name) != 0; }
  // The option's value, or `fallback` when it was not given.
  std::string Get(const std::string& name, const std::string& fallback = "") const;
  const std::vector<std::string>& GetPositionals() const { return mPositionals; }

 private:
  std::map<std::string, std::string> mValues;  // flags map to ""
  std::vector<std::string> mPositionals;
};
