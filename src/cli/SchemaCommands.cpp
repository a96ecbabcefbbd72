// tables and fields: the names the window's combo boxes list.
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/DatabaseArgument.h"
#include "cli/Json.h"
#include "cli/Output.h"
#include "cli/Password.h"
#include "cli/Session.h"
#include "cli/UsageError.h"
#include "data/Field.h"
#include "data/FieldType.h"

namespace cli {
namespace {

constexpr OptionSpec kJsonOnly[] = {{"json", 0, false}};

}  // namespace

// Used by dump as well. The prompt is handed over as a function, so the user is asked only if
// resolving the argument calls for it.
DatabaseArgument DatabaseFromWords(CommandContext& context, const std::string& word) {
  return ResolveDatabaseArgument(word, context.environmentPassword,
                                 [] { return PromptPassword("密码："); });
}

// The table list is fetched before anything is written, so a database that fails to open leaves no
// half-begun JSON behind.
int RunTables(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kJsonOnly);
  if (args.positional.size() != 1) {
    throw UsageError(args.positional.empty() ? "没有指定数据库" : "参数太多：tables 只要一个数据库");
  }
  Session session(DatabaseFromWords(context, args.positional[0]));
  const std::vector<std::string> names = session.Connection().GetTableNames();
  Output& out = context.out;
  if (args.Has("json")) {
    out.Write("{\"tables\":[");
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out.Write(",");
      out.Write(JsonString(names[i]));
    }
    out.Write("]}\n");
    return 0;
  }
  // Plain names, one to a line, without the quoting the JSON form has.
  for (const std::string& name : names) out.Line(name);
  return 0;
}

int RunFields(CommandContext& context, const Words& words) {
  const ParsedArguments args = ParseArguments(words, kJsonOnly);
  if (args.positional.size() != 2) {
    throw UsageError(args.positional.size() < 2 ? "fields 需要数据库和表名" : "参数太多：fields 只要数据库和表名");
  }
  // Checked before the database is resolved, so an empty table name is refused without a password
  // prompt.
  const std::string tableName = TrimmedName(args.positional[1], "没有指定表名称");
  Session session(DatabaseFromWords(context, args.positional[0]));
  // The names as the field list shows them; the types from the open table,
  // which needs no rows for them (its first alone is read, not the snapshot
  // of a table that may be large).
  const std::vector<std::string> names = session.Connection().GetFieldNames(tableName);
  data::Table& table = session.OpenTable(tableName, data::RowSelection::At(0));
  Output& out = context.out;
  const bool json = args.Has("json");
  // Opened only once the names and the table are both at hand, since a failure after this point
  // would cut the document short.
  if (json) out.Write("{\"table\":" + JsonString(tableName) + ",\"fields\":[");
  for (size_t i = 0; i < names.size(); ++i) {
    // Names and types come from two sources, matched by name. A listed name the open table does
    // not have is still printed, with the unknown type, so the output has an entry for each name.
    const data::Field* field = table.FindField(names[i]);
    const data::TFieldType type = field ? field->DataType() : data::TFieldType::ftUnknown;
    const std::string text = data::FieldTypeText(type);
    // JSON carries the type's name, its display text and whether it is binary; the plain form has
    // just the name and the display text, separated by a tab.
    if (json) {
      if (i) out.Write(",");
      out.Write("{\"name\":" + JsonString(names[i]) + ",\"type\":" +
                JsonString(data::FieldTypeName(type)) + ",\"typeText\":" + JsonString(text) +
                ",\"binary\":" + (data::IsBinaryFieldType(type) ? "true" : "false") + "}");
    } else {
      out.Line(names[i] + "\t" + text);
    }
  }
  if (json) out.Write("]}\n");
  return 0;
}

}  // namespace cli
