// The window side of the grid export (btExecl, TfmMain::ExportGridToExcel
// in GridExportCommand.cpp): the description of a grid as it is shown.
//
// DescribeGrid reads the grid's columns in display order (a column the
// operator dragged elsewhere is taken where it now stands; a hidden one is
// left out), each with its header caption, its width in pixels and the name
// of the field it shows (the field of the table's column behind it; a model
// that is not a table's DataSource gives the caption), and the grid's font
// (the family it asks for and its size in points). It changes nothing.
// GUI thread only.
#pragma once

#include "transfer/GridDescription.h"

class QTableView;

namespace app {

transfer::GridDescription DescribeGrid(const QTableView& grid);

}  // namespace app
