#include "data/jet/JetProvider.h"

#include "base/Exception.h"
#include "data/jet/JetCatalog.h"
#include "data/jet/JetTable.h"
#include "data/jet/LongValueWriter.h"

namespace data::jet {
namespace {

class JetProvider final : public Provider {
 public:
  explicit JetProvider(const std::string& path)
      : file_(std::make_shared<JetDatabaseFile>(path)), catalog_(file_->pages, file_->codePage) {}

  std::vector<std::string> TableNames() override { return catalog_.TableNames(); }

  std::vector<std::string> FieldNames(const std::string& table) override {
    std::vector<std::string> names;
    if (auto def = catalog_.ReadTable(table)) {
      for (const auto& c : def->columns) names.push_back(c.name);
    }
    return names;
  }

  std::unique_ptr<TableSource> OpenTable(const std::string& table) override {
    return OpenRows(table, RowSelection{});
  }

  std::unique_ptr<TableSource> OpenRows(const std::string& table,
                                        const RowSelection& rows) override {
    auto def = catalog_.ReadTable(table);
    if (!def) {
      throw base::Exception("数据库中没有表“" + table + "”", base::ErrorKind::NotFound,
                            file_->pages.Path());
    }
    return std::make_unique<JetTable>(file_, std::move(*def), rows);
  }

 private:
  std::shared_ptr<JetDatabaseFile> file_;
  JetCatalog catalog_;
};

}  // namespace

std::unique_ptr<Provider> OpenJetDatabase(const std::string& path) {
  // A write cut short leaves its journal beside the file: roll it back before
  // anything is read, or the pages would be half old, half new.
  ReadJetHeader(path);
  RecoverJournalIfPresent(path);
  return std::make_unique<JetProvider>(path);
}

}  // namespace data::jet
