/*
 * Splits the words of a command line into positionals and option values, checked against the
 * options a command declares. Parse goes through the words once and stops at the first error; Get
 * then looks values up by long name, whichever spelling was typed.
 */
#include "cArguments.h"

namespace {

// The letter decides the kind of match: 0 compares long names, anything else compares aliases. An
// option whose alias is 0 can therefore never match a short one. The result points into options.
const cOption* FindOption(const std::vector<cOption>& options, const std::string& name, char letter) {
  for (const cOption& option : options) {
    if ((letter == 0 && name == option.mName) || (letter != 0 && letter == option.mShort)) return &option;
  }
  return nullptr;
}

}  // namespace

bool cArguments::Parse(const std::vector<std::string>& words, const std::vector<cOption>& options,
                       std::string& error) {
  mValues.clear();
  mPositionals.clear();
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); i++) {
    const std::string& word = words[i];
    // A lone "-" and an empty word count as positionals. A word such as "-5" is taken for an
    // option unless "--" came before it.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      mPositionals.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    const bool isLong = word[1] == '-';
    std::string name = isLong ? word.substr(2) : word.substr(1);
    std::string value;
    bool hasInlineValue = false;
    if (isLong && name.find('=') != std::string::npos) {
      // The value is cut out before name is shortened, and only the first "=" splits, so
      // "--output=a=b" gives "output" and "a=b".
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
      hasInlineValue = true;
    } else if (!isLong && name.size() > 1) {
      // The rest of a short word is its value: "-oOUT" gives "o" and "OUT", so flags can't be
      // bundled.
      value = name.substr(1);
      name = name.substr(0, 1);
      hasInlineValue = true;
    }
    const cOption* option = FindOption(options, name, isLong ? 0 : name[0]);
    if (option == nullptr) {
      error = "unknown option '" + word + "'";
      return false;
    }
    if (option->mTakesValue && !hasInlineValue) {
      if (i + 1 >= words.size()) {
        error = "option --" + std::string(option->mName) + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, so "-o -" yields "-", and the increment
      // keeps it from being read again.
      value = words[++i];
    } else if (!option->mTakesValue && hasInlineValue) {
      error = "option --" + std::string(option->mName) + " takes no value";
      return false;
    }
    // The key is the long name, so "-o" followed by "--output" counts as given twice.
    if (!mValues.emplace(option->mName, value).second) {
      error = "option --" + std::string(option->mName) + " given twice";
      return false;
    }
  }
  return true;
}

std::string cArguments::Get(const std::string& name, const std::string& fallback) const {
  auto found = mValues.find(name);
  return found == mValues.end() ? fallback : found->second;
}
