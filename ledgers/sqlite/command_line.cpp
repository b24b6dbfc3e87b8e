#include <algorithm>
#include <string>
#include <ostream>

#include "ledgers/sqlite/report_text.h"

namespace tarsel_sqlite {

int db_command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path,
                    std::ostream& out, std::ostream& err,
                    const std::function<void(const std::filesystem::path&, std::ostream&)>& summary,
                    const std::function<void(const std::filesystem::path&)>& create) {
    try {
        if (std::find(args.begin(), args.end(), "--summary") != args.end()) {
            summary(db_path, out);
        } else {
            create(db_path);
            out << "initialized " << db_path.string() << "\n";
        }
        out.flush();
        return 0;
    } catch (const std::exception& e) {
        out.flush();
        // Every error names the database it is about.
        const std::string what = e.what();
        const std::string name = db_path.string();
        if (what.find(name) == std::string::npos) err << name << ": ";
        err << what << "\n";
        return 1;
    }
}

}  // namespace tarsel_sqlite
