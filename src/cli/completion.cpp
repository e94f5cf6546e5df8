#include "cli/completion.h"

#include <algorithm>

namespace korvane::cli {
namespace {

bool BeginsWithDash(std::string_view word) { return !word.empty() && word[0] == '-'; }

Command* VisibleChild(const Command& command, std::string_view name) {
  Command* child = command.Child(name);
  return child != nullptr && !child->hidden ? child : nullptr;
}

// Whether the word after `before` is the value of an option that takes one.
bool ExpectsValue(Command& command, const std::vector<std::string_view>& before) {
  bool expects = false;
  for (const std::string_view word : before) {
    if (expects) {
      expects = false;
      continue;
    }
    if (word == "--") return false;
    if (word.size() < 2 || word[0] != '-') continue;
    if (word[1] == '-') {
      if (word.find('=') != std::string::npos) continue;
      const Option* option = command.FindLong(word.substr(2));
      expects = option != nullptr && option->kind != OptionKind::kFlag;
      continue;
    }
    for (std::size_t k = 1; k < word.size(); ++k) {
      const Option* option = command.FindShort(word[k]);
      if (option == nullptr || (k + 1 < word.size() && word[k + 1] == '=')) break;
      if (option->kind == OptionKind::kFlag) continue;
      expects = k + 1 == word.size();
      break;
    }
  }
  return expects;
}

void AddChildren(const Command& command, const std::string& prefix,
                 std::vector<Candidate>& candidates) {
  std::vector<const Command*> children;
  for (const auto& child : command.children) {
    if (!child->hidden && child->name.starts_with(prefix)) children.push_back(child.get());
  }
  std::sort(children.begin(), children.end(),
            [](const Command* a, const Command* b) { return a->name < b->name; });
  for (const Command* child : children) candidates.push_back({child->name, child->summary});
}

}  // namespace

std::vector<Candidate> Complete(Command& root, std::vector<std::string> words) {
  std::vector<Candidate> candidates;
  if (words.empty()) words.emplace_back();
  const std::string current = words.back();
  words.pop_back();

  std::vector<std::string_view> before(words.begin(), words.end());
  Command* command = SelectCommand(root, before);
  // A run would fail, or run a command that offers no completions.
  if (command == nullptr || command->hidden) return candidates;

  if (ExpectsValue(*command, before)) return candidates;
  if (std::find(before.begin(), before.end(), "--") != before.end()) return candidates;

  if (BeginsWithDash(current)) {
    std::vector<const Option*> options;
    for (const auto& option : command->options) options.push_back(&option);
    std::sort(options.begin(), options.end(),
              [](const Option* a, const Option* b) { return a->long_name < b->long_name; });
    for (const Option* option : options) {
      const std::string long_form = "--" + option->long_name;
      if (long_form.starts_with(current)) candidates.push_back({long_form, option->help});
    }
    if (!current.starts_with("--")) {
      for (const Option* option : options) {
        if (option->short_name == 0) continue;
        const std::string short_form = std::string("-") + option->short_name;
        if (short_form.starts_with(current)) candidates.push_back({short_form, option->help});
      }
    }
    return candidates;
  }

  if (command->HasVisibleChildren()) {
    AddChildren(*command, current, candidates);
  } else if (command->name == "help" && command->parent == &root) {
    // The help command's words name a command.
    const Command* topic = &root;
    for (const std::string_view word : before) {
      if (BeginsWithDash(word)) continue;
      const Command* child = VisibleChild(*topic, word);
      if (child == nullptr) return candidates;
      topic = child;
    }
    AddChildren(*topic, current, candidates);
  }
  return candidates;
}

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

constexpr std::string_view kBash =
    R"script(# bash completion for PROGRAM                             -*- shell-script -*-
# Candidates come from "PROGRAM __complete <words>", one per line, each a
# value and, after a tab, its description.

__PROGRAM_complete() {
    local descriptions=DESCRIPTIONS
    local cur cword
    local -a words
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n "=:" cur words cword
    else
        cur="${COMP_WORDS[COMP_CWORD]}"
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()

    local out
    out=$("${words[0]}" __complete "${words[@]:1:cword-1}" "$cur" 2>/dev/null) || return 0
    [[ -n $out ]] || return 0
    local -a lines
    mapfile -t lines <<<"$out"

    local line value
    if (( ${#lines[@]} == 1 || ! descriptions )); then
        for line in "${lines[@]}"; do
            COMPREPLY+=("${line%%$'\t'*}")
        done
        return 0
    fi
    # Several candidates: show each with its description, values aligned.
    local width=0
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        (( ${#value} > width )) && width=${#value}
    done
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        if [[ $line == *$'\t'* ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "$value" "${line#*$'\t'}")")
        else
            COMPREPLY+=("$value")
        fi
    done
}

complete -o default -F __PROGRAM_complete PROGRAM
)script";

constexpr std::string_view kZsh = R"script(#compdef PROGRAM
# zsh completion for PROGRAM
# Candidates come from "PROGRAM __complete <words>", one per line, each a
# value and, after a tab, its description.

_PROGRAM() {
    local descriptions=DESCRIPTIONS
    local -a request values shown
    local out line
    request=("${(@Q)words[2,CURRENT]}")
    out=$("${(Q)words[1]}" __complete "${request[@]}" 2>/dev/null) || return 1
    for line in "${(@f)out}"; do
        [[ -n $line ]] || continue
        values+=("${line%%$'\t'*}")
        if [[ $line == *$'\t'* ]]; then
            shown+=("${line%%$'\t'*}  -- ${line#*$'\t'}")
        else
            shown+=("$line")
        fi
    done
    if (( ${#values} == 0 )); then
        _files
        return
    fi
    if (( descriptions )); then
        compadd -l -d shown -- "${values[@]}"
    else
        compadd -- "${values[@]}"
    fi
}

if [[ "${funcstack[1]}" == "_PROGRAM" ]]; then
    _PROGRAM "$@"
else
    compdef _PROGRAM PROGRAM
fi
)script";

constexpr std::string_view kFish = R"script(# fish completion for PROGRAM
# Candidates come from "PROGRAM __complete <words>", one per line, each a
# value and, after a tab, its description.

function __PROGRAM_complete
    set -l descriptions DESCRIPTIONS
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l lines ($tokens[1] __complete $tokens[2..-1] "$current" 2>/dev/null)
    if test (count $lines) -eq 0
        __fish_complete_path "$current"
        return
    end
    for line in $lines
        if test $descriptions -eq 1
            printf '%s\n' $line
        else
            string split -f1 \t -- $line
        end
    end
end

complete -c PROGRAM -e
complete -c PROGRAM -f -a '(__PROGRAM_complete)'
)script";

constexpr std::string_view kPowerShell = R"script(# powershell completion for PROGRAM
# Candidates come from "PROGRAM __complete <words>", one per line, each a
# value and, after a tab, its description.

Register-ArgumentCompleter -CommandName 'PROGRAM' -Native -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $Descriptions = DESCRIPTIONS
    # The words before the cursor; the first is the program itself.
    $Elements = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $Program = $Elements[0]
    $Words = @()
    if ($Elements.Count -gt 1) { $Words = @($Elements[1..($Elements.Count - 1)]) }
    if ($WordToComplete -eq '') {
        # After a space the word under the cursor is empty; older PowerShell
        # drops empty arguments to native programs unless they are quoted.
        if ($PSVersionTable.PSVersion -lt [version]'7.3') { $Words += '""' } else { $Words += '' }
    }

    $Lines = @(& $Program __complete @Words 2>$null)
    foreach ($Line in $Lines) {
        if ($Line -eq '') { continue }
        $Parts = $Line -split "`t", 2
        $Value = $Parts[0]
        $Tip = $Value
        if ($Descriptions -and $Parts.Count -gt 1 -and $Parts[1] -ne '') { $Tip = $Parts[1] }
        [System.Management.Automation.CompletionResult]::new($Value, $Value, 'ParameterValue', $Tip)
    }
}
)script";

}  // namespace

std::string CompletionScript(Shell shell, std::string_view program, bool descriptions) {
  std::string script;
  std::string flag = descriptions ? "1" : "0";
  switch (shell) {
    case Shell::kBash:
      script = kBash;
      break;
    case Shell::kZsh:
      script = kZsh;
      break;
    case Shell::kFish:
      script = kFish;
      break;
    case Shell::kPowerShell:
      script = kPowerShell;
      flag = descriptions ? "$true" : "$false";
      break;
  }
  ReplaceAll(script, "DESCRIPTIONS", flag);
  ReplaceAll(script, "PROGRAM", program);
  return script;
}

}  // namespace korvane::cli
