#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cmd {

// Aligns tab-separated cells into columns (elastic tab stops). A tab ends a
// cell; the text after a line's last tab is not a cell and is written as it
// is. Cells in the same position on consecutive lines form a column, padded
// with spaces to the column's widest cell (in characters) plus `padding`.
// Everything is held until Flush, because a later line can widen a column.
class TabWriter {
 public:
  explicit TabWriter(size_t padding = 2) : padding_(padding) {}

  // Appends text; line feeds end lines.
  void Write(std::string_view text);

  // Writes and forgets every line collected so far; an unterminated last
  // line is written without a line feed.
  void Flush(std::ostream& out);

 private:
  // The text is kept as written; Flush cuts it into cells. A cell begins one
  // byte (its delimiter) after the one before it ends, so only its end is
  // noted.
  struct Cell {
    size_t end = 0;
    size_t width = 0;  // in characters; counted only for cells a tab ends
  };
  struct Line {
    size_t first_cell = 0;  // index into cells_
    size_t cell_count = 0;  // the last cell is the unpadded tail
    bool terminated = false;
  };
  void Split();
  size_t CellBegin(size_t cell) const { return cell == 0 ? 0 : cells_[cell - 1].end + 1; }
  void Format(std::string& out, size_t line0, size_t line1, std::vector<size_t>& widths) const;
  void WriteLines(std::string& out, size_t line0, size_t line1,
                  const std::vector<size_t>& widths) const;

  size_t padding_;
  std::string text_;
  std::vector<Cell> cells_;
  std::vector<Line> lines_;
};

}  // namespace korvane::cmd
