// Reads the includes of src/ and fails on an include from a lower folder to a higher one (the
// order of src/layers.txt), on a folder missing from that order, and on a cycle between files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each non-blank line not starting with # is a folder, ranked by its position among such lines
// from 0. A folder listed twice keeps its first rank, since emplace does not overwrite. A missing
// file gives an empty map, which main reports.
std::map<std::string, int> readLayers(const fs::path& file) {
    std::map<std::string, int> rank;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        rank.emplace(line, static_cast<int>(rank.size()));
    }
    return rank;
}

// The includes of one file that name a file of src/ ("folder/..."), as paths below src/.
std::vector<std::string> includesOf(const fs::path& file) {
    // Only quoted includes can match; angle-bracket includes never do. main then keeps only those
    // with a slash.
    static const std::regex quoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, quoted)) out.push_back(m[1]);
    return out;
}

std::string folderOf(const std::string& path) {
    // A path without a slash is returned whole as its own folder.
    return path.substr(0, path.find('/'));
}

struct Graph {
    std::map<std::string, std::vector<std::string>> edges;
    // A neighbour in state 1 is on the current depth-first path, so the edge to it closes a cycle.
    // Nodes in state 2 were fully explored and are not entered again.
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;

    bool findCycle(const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        for (const std::string& next : edges[node]) {
            if (state[next] == 1) {
                std::cerr << "include cycle:";
                // Prints the path from the repeated node back to itself, for example a.h -> b.h ->
                // a.h.
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it)
                    std::cerr << ' ' << *it << " ->";
                std::cerr << ' ' << next << '\n';
                return true;
            }
            if (state[next] == 0 && findCycle(next)) return true;
        }
        path.pop_back();
        state[node] = 2;
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: include_layers SRC_DIR\n";
        return 2;
    }
    const fs::path src = argv[1];
    const std::map<std::string, int> rank = readLayers(src / "layers.txt");
    if (rank.empty()) {
        std::cerr << "no folders in " << (src / "layers.txt") << '\n';
        return 2;
    }
    int faults = 0;
    Graph graph;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        // Relative to src with forward slashes, so file names compare equal to include strings
        // such as "labels/etiqueta.h".
        const std::string file = entry.path().lexically_relative(src).generic_string();
        const std::string from = folderOf(file);
        if (!rank.contains(from)) {
            std::cerr << file << ": folder " << from << " is not in src/layers.txt\n";
            ++faults;
            continue;
        }
        for (const std::string& inc : includesOf(entry.path())) {
            // Only includes of our own files ("folder/file.h"); moc outputs and the like are not.
            if (inc.find('/') == std::string::npos) continue;
            const std::string to = folderOf(inc);
            const auto r = rank.find(to);
            if (r == rank.end()) {
                std::cerr << file << ": includes " << inc << ", outside the folders of src/\n";
                ++faults;
                continue;
            }
            // A higher rank is a later line in layers.txt; including a later folder is the fault,
            // while the same or an earlier folder is allowed.
            if (r->second > rank.at(from)) {
                std::cerr << file << ": includes " << inc << " from the higher folder " << to
                          << " (" << from << " is below it in src/layers.txt)\n";
                ++faults;
            }
            // The edge is added even after a rank fault, so cycles are still found. Node names are
            // src-relative paths, the same form as the file names.
            graph.edges[file].push_back(inc);
        }
    }
    // The search stops at the first cycle, so cycles add at most one fault.
    for (const auto& [file, _] : graph.edges)
        if (graph.state[file] == 0 && graph.findCycle(file)) {
            ++faults;
            break;
        }
    if (faults == 0) std::cout << "src/: no include cycle, no include of a higher folder\n";
    // Exit 0 when there are no faults and 1 otherwise; usage and missing-order errors return 2
    // earlier.
    return faults == 0 ? 0 : 1;
}
