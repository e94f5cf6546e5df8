#include "cli/help.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/quote.h"

namespace korvane::cli {
namespace {

// Names are padded to at least this width in "Available Commands:".
constexpr std::size_t kMinNameWidth = 11;

std::string_view TrimRight(std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t\n\r\v\f");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::vector<const Command*> VisibleChildrenByName(const Command& command) {
  std::vector<const Command*> children;
  for (const auto& child : command.children) {
    if (!child->hidden) children.push_back(child.get());
  }
  std::sort(children.begin(), children.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  return children;
}

bool IsEmptyDefault(const Option& option) {
  switch (option.kind) {
    case OptionKind::kText:
    case OptionKind::kSecret:
      return option.default_text.empty();
    case OptionKind::kFlag:
      return option.default_text == "false";
    case OptionKind::kUint:
      return option.default_text == "0";
  }
  return true;
}

std::string OptionLines(const Command& command) {
  std::vector<const Option*> options;
  for (const auto& option : command.options) options.push_back(&option);
  std::sort(options.begin(), options.end(),
            [](const Option* a, const Option* b) { return a->long_name < b->long_name; });

  std::vector<std::string> lefts;
  std::size_t widest = 0;
  for (const Option* option : options) {
    std::string left = option->short_name != 0
                           ? std::string("  -") + option->short_name + ", --" + option->long_name
                           : "      --" + option->long_name;
    if (option->kind == OptionKind::kText || option->kind == OptionKind::kSecret) {
      left += " string";
    }
    if (option->kind == OptionKind::kUint) left += " uint";
    widest = std::max(widest, left.size());
    lefts.push_back(std::move(left));
  }

  std::string block;
  for (std::size_t i = 0; i < options.size(); ++i) {
    const Option& option = *options[i];
    std::string line = lefts[i];
    line.append(widest - lefts[i].size() + 3, ' ');
    line += option.help;
    if (!IsEmptyDefault(option)) {
      line += " (default ";
      const bool text = option.kind == OptionKind::kText || option.kind == OptionKind::kSecret;
      line += text ? Quote(option.default_text) : option.default_text;
      line += ")";
    }
    block += line;
    block += '\n';
  }
  return std::string(TrimRight(block));
}

}  // namespace

std::string UsageBlock(const Command& command) {
  const std::string path = command.Path();
  const bool has_children = command.HasVisibleChildren();
  std::string text = "Usage:";
  if (command.run) {
    text += "\n  ";
    text += command.parent != nullptr ? command.parent->Path() + " " + command.UseWords()
                                      : command.UseWords();
    text += " [flags]";
  }
  if (has_children) text += "\n  " + path + " [command]";
  if (has_children) {
    const auto children = VisibleChildrenByName(command);
    std::size_t width = kMinNameWidth;
    for (const Command* child : children) width = std::max(width, child->name.size());
    text += "\n\nAvailable Commands:";
    for (const Command* child : children) {
      text += "\n  ";
      text += child->name;
      text.append(width - child->name.size(), ' ');
      text += ' ';
      text += child->summary;
    }
  }
  if (!command.options.empty()) {
    text += "\n\nFlags:\n";
    text += OptionLines(command);
  }
  if (has_children) {
    text += "\n\nUse \"" + path + " [command] --help\" for more information about a command.";
  }
  text += '\n';
  return text;
}

std::string HelpText(const Command& command) {
  std::string text(TrimRight(command.description.empty() ? command.summary : command.description));
  if (!text.empty()) text += "\n\n";
  text += UsageBlock(command);
  return text;
}

}  // namespace korvane::cli
