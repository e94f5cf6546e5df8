#include "cli/command.h"

#include <algorithm>

namespace korvane::cli {

std::vector<std::string_view>::iterator FirstWord(std::vector<std::string_view>& words) {
  return std::find_if(words.begin(), words.end(),
                      [](std::string_view word) { return word.empty() || word[0] != '-'; });
}

Command* SelectCommand(Command& root, std::vector<std::string_view>& words) {
  const auto word = FirstWord(words);
  if (word == words.end()) return &root;
  Command* command = root.Child(*word);
  if (command == nullptr) return nullptr;
  words.erase(word);
  if (command->HasVisibleChildren()) {
    if (const auto sub = FirstWord(words); sub != words.end()) {
      if (Command* child = command->Child(*sub); child != nullptr) {
        command = child;
        words.erase(sub);
      }
    }
  }
  return command;
}

std::string Command::Path() const {
  if (parent == nullptr) return name;
  return parent->Path() + " " + name;
}

bool Command::HasVisibleChildren() const {
  for (const auto& child : children) {
    if (!child->hidden) return true;
  }
  return false;
}

Command* Command::Child(std::string_view child_name) const {
  for (const auto& child : children) {
    if (child->name == child_name) return child.get();
  }
  return nullptr;
}

Option* Command::FindLong(std::string_view long_name) {
  for (auto& option : options) {
    if (option.long_name == long_name) return &option;
  }
  return nullptr;
}

Option* Command::FindShort(char short_name) {
  if (short_name == 0) return nullptr;
  for (auto& option : options) {
    if (option.short_name == short_name) return &option;
  }
  return nullptr;
}

Command& AddChild(Command& parent, std::unique_ptr<Command> child) {
  child->parent = &parent;
  parent.children.push_back(std::move(child));
  return *parent.children.back();
}

void AddText(Command& command, std::string long_name, char short_name, std::string* storage,
             std::string help, bool required) {
  Option option;
  option.long_name = std::move(long_name);
  option.short_name = short_name;
  option.kind = OptionKind::kText;
  option.help = std::move(help);
  option.required = required;
  option.text = storage;
  option.default_text = *storage;
  command.options.push_back(std::move(option));
}

void AddSecret(Command& command, std::string long_name, char short_name, platform::Secret* storage,
               std::string help, SecretPart part, bool required, std::string default_value) {
  Option option;
  option.long_name = std::move(long_name);
  option.short_name = short_name;
  option.kind = OptionKind::kSecret;
  option.help = std::move(help);
  option.required = required;
  option.secret = storage;
  option.secret_part = part;
  option.default_text = std::move(default_value);
  command.options.push_back(std::move(option));
}

void AddFlag(Command& command, std::string long_name, char short_name, bool* storage,
             std::string help) {
  Option option;
  option.long_name = std::move(long_name);
  option.short_name = short_name;
  option.kind = OptionKind::kFlag;
  option.help = std::move(help);
  option.flag = storage;
  option.default_text = *storage ? "true" : "false";
  command.options.push_back(std::move(option));
}

void AddUint(Command& command, std::string long_name, char short_name, uint64_t* storage,
             std::string help) {
  Option option;
  option.long_name = std::move(long_name);
  option.short_name = short_name;
  option.kind = OptionKind::kUint;
  option.help = std::move(help);
  option.uint = storage;
  option.default_text = std::to_string(*storage);
  command.options.push_back(std::move(option));
}

}  // namespace korvane::cli
