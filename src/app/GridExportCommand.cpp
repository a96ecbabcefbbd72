#include "app/GridExportCommand.h"

#include <QFontInfo>
#include <QHeaderView>
#include <QMetaObject>
#include <QTableView>

#include "app/Application.h"
#include "app/DataSource.h"
#include "app/GridExportProgress.h"
#include "app/Main.h"
#include "app/RepeatedBoxFilter.h"
#include "data/Table.h"
#include "transfer/ExportGridToExcel.h"

namespace app {
namespace {

// The export runs from the main window, which lives only under the
// application object.
void ApplicationMessageBox(const std::string& text, const std::string& caption, int flags) {
  Application->MessageBox(text, caption, static_cast<unsigned>(flags));
}

}  // namespace

transfer::GridDescription DescribeGrid(const QTableView& grid) {
  transfer::GridDescription description;
  const QAbstractItemModel* model = grid.model();
  const auto* source = qobject_cast<const DataSource*>(model);
  const data::Table* table = source ? &source->DataSet() : nullptr;
  const QHeaderView* header = grid.horizontalHeader();
  if (model && header) {
    for (int visual = 0; visual < header->count(); ++visual) {
      const int logical = header->logicalIndex(visual);
      if (logical < 0 || header->isSectionHidden(logical)) continue;
      transfer::GridColumn column;
      column.title = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
      column.width = grid.columnWidth(logical);
      const auto field = static_cast<size_t>(logical);
      if (table && table->Active() && field < table->Fields().size()) {
        column.fieldName = table->Fields()[field]->FieldName();
      } else {
        column.fieldName = column.title;
      }
      description.columns.push_back(std::move(column));
    }
  }
  const QFont font = grid.font();
  description.fontName = font.family().toStdString();
  description.fontSize = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  return description;
}

void TfmMain::btExeclClick() {
  const bool confirmed = SaveDialog1.Execute();
  if (!confirmed || SaveDialog1.FileName().empty()) {
    transfer::ReportMissingFileName(ApplicationMessageBox);
    return;
  }
  ExportGridToExcel(DBGrid1, SaveDialog1.FileName());
}

void TfmMain::ExportGridToExcel(QTableView* grid, std::string fileName) {
  auto* source = qobject_cast<DataSource*>(grid->model());
  // A grid without a table's data source shows no table to export.
  if (!source) return;
  data::Table& table = source->DataSet();
  const transfer::GridDescription description = DescribeGrid(*grid);

  // While the walk runs, the window's commands are refused and a close
  // request is held back: the progress dialog lets events through, and none
  // of them may move, close or export the table under the walk. A close
  // asked for meanwhile follows once the export has ended, however it ends.
  struct Running {
    TfmMain& window;
    explicit Running(TfmMain& w) : window(w) { window.exportRunning_ = true; }
    ~Running() {
      window.exportRunning_ = false;
      if (!window.closePending_) return;
      window.closePending_ = false;
      QMetaObject::invokeMethod(&window, [w = &window] { w->close(); }, Qt::QueuedConnection);
    }
  } running(*this);

  // The record display runs for every row; what it has to say is said once.
  RepeatedBoxFilter onceEach;
  GridExportProgress progress(this, ExportProgressTiming);
  progress.SetFollowingView(grid);
  transfer::ExportGridToExcel(
      description, table, fileName,
      [&progress](const std::string& text, const std::string& caption, int flags) {
        progress.Finish();
        ApplicationMessageBox(text, caption, flags);
      },
      [&progress](int rowsDone, int rowsTotal) { return progress.Step(rowsDone, rowsTotal); });
}

}  // namespace app
