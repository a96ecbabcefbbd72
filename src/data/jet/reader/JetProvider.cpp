/*
 * Serves the table names, field names and rows of one Access file. Opening reads the header, then
 * builds a provider that loads the catalogue under the read lock; later calls take that lock again
 * while they read a definition from the file.
 */
#include "data/jet/reader/JetProvider.h"

#include "base/Exception.h"
#include "data/jet/reader/JetCatalog.h"
#include "data/jet/reader/JetReadLock.h"
#include "data/jet/reader/JetTable.h"

namespace data::jet {
namespace {

class JetProvider final : public Provider {
 public:
  explicit JetProvider(const std::string& path) : file_(std::make_shared<JetDatabaseFile>(path)) {
    JetReadLock lock(*file_);
    catalog_ = std::make_unique<JetCatalog>(file_->pages, file_->codePage);
  }

  std::vector<std::string> TableNames() override { return catalog_->TableNames(); }

  std::vector<std::string> FieldNames(const std::string& table) override {
    JetReadLock lock(*file_);
    std::vector<std::string> names;
    // An unknown table gives an empty list here, whereas OpenRows throws NotFound.
    if (auto def = catalog_->ReadTable(table)) {
      for (const auto& c : def->columns) names.push_back(c.name);
    }
    return names;
  }

  std::unique_ptr<TableSource> OpenTable(const std::string& table) override {
    return OpenRows(table, RowSelection{});
  }

  std::unique_ptr<TableSource> OpenRows(const std::string& table,
                                        const RowSelection& rows) override {
    // Held until the JetTable is built, so the definition and whatever its constructor reads fall
    // under one lock.
    JetReadLock lock(*file_);
    auto def = catalog_->ReadTable(table);
    if (!def) {
      throw base::Exception("数据库中没有表“" + table + "”", base::ErrorKind::NotFound,
                            file_->pages.Path());
    }
    return std::make_unique<JetTable>(file_, std::move(*def), rows);
  }

 private:
  // Must be declared before catalog_, which refers to its pages and code page and so has to be
  // destroyed first.
  std::shared_ptr<JetDatabaseFile> file_;
  std::unique_ptr<JetCatalog> catalog_;
};

}  // namespace

std::unique_ptr<Provider> OpenJetDatabase(const std::string& path) {
  // Every read holds the file's read lock (JetReadLock), which waits for a
  // writer of ours and first rolls back a journal a writer that died left.
  ReadJetHeader(path);
  return std::make_unique<JetProvider>(path);
}

}  // namespace data::jet
