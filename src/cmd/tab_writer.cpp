#include "cmd/tab_writer.h"

#include <algorithm>

#include "cmd/words.h"

namespace korvane::cmd {

void TabWriter::Write(std::string_view text) {
  while (!text.empty()) {
    if (lines_.empty() || lines_.back().terminated) {
      lines_.push_back(Line{cells_.size(), 1, false});
      cells_.push_back(Cell{text_.size(), text_.size(), 0});
    }
    size_t end = 0;
    while (end < text.size() && text[end] != '\t' && text[end] != '\n') ++end;
    text_.append(text.substr(0, end));
    cells_.back().end = text_.size();
    if (end == text.size()) return;
    if (text[end] == '\n') {
      lines_.back().terminated = true;
    } else {
      Cell& cell = cells_.back();
      cell.width = CountRunes(std::string_view(text_).substr(cell.begin, cell.end - cell.begin));
      cells_.push_back(Cell{text_.size(), text_.size(), 0});
      ++lines_.back().cell_count;
    }
    text.remove_prefix(end + 1);
  }
}

void TabWriter::Flush(std::ostream& out) {
  // One write for the whole table: the console stream is unbuffered, and a
  // write per cell costs a system call each.
  std::string table;
  table.reserve(text_.size() + text_.size() / 2);
  std::vector<size_t> widths;
  Format(table, 0, lines_.size(), widths);
  text_.clear();
  cells_.clear();
  lines_.clear();
  out.write(table.data(), static_cast<std::streamsize>(table.size()));
}

// A column is a run of consecutive lines that all have a cell in its
// position; each run gets its own width, and the columns to its right are
// aligned within that run only.
void TabWriter::Format(std::string& out, size_t line0, size_t line1,
                       std::vector<size_t>& widths) const {
  const size_t column = widths.size();
  auto has_cell = [&](size_t i) { return column + 1 < lines_[i].cell_count; };
  size_t printed = line0;
  for (size_t i = line0; i < line1; ++i) {
    if (!has_cell(i)) continue;
    WriteLines(out, printed, i, widths);
    const size_t block_start = i;
    size_t width = 0;
    for (; i < line1 && has_cell(i); ++i) {
      width = std::max(width, cells_[lines_[i].first_cell + column].width + padding_);
    }
    widths.push_back(width);
    Format(out, block_start, i, widths);
    widths.pop_back();
    printed = i;
    if (i == line1) return;
  }
  WriteLines(out, printed, line1, widths);
}

void TabWriter::WriteLines(std::string& out, size_t line0, size_t line1,
                           const std::vector<size_t>& widths) const {
  for (size_t i = line0; i < line1; ++i) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.cell_count; ++j) {
      const Cell& cell = cells_[line.first_cell + j];
      out.append(text_, cell.begin, cell.end - cell.begin);
      if (j + 1 < line.cell_count && j < widths.size() && widths[j] > cell.width) {
        out.append(widths[j] - cell.width, ' ');
      }
    }
    if (line.terminated) out += '\n';
  }
}

}  // namespace korvane::cmd
