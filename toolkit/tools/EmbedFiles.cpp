// Build-time tool: turns files into a C++ source of byte arrays.
//
//   orvo_embed_files table <out.cpp> <file>...
//       the resource table: one block per file, named after the file name (the dot before the
//       extension becomes "_", other characters that are not letters, digits or "_" are dropped),
//       with namedResourceList, sourceFileNames and getNamedResource in namespace BinaryData.
//   orvo_embed_files plain <out.cpp> <namespace> <symbol>=<file>...
//       plain blocks <symbol> and <symbol>Size in the given namespace, not in any table.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Block
{
    std::string symbol, fileName;
    std::vector<unsigned char> bytes;
};

bool readFile (const std::string& path, std::vector<unsigned char>& out)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        return false;

    out.assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    return ! in.bad();
}

std::string baseName (const std::string& path)
{
    auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

std::string resourceNameOf (const std::string& fileName)
{
    auto dot = fileName.find_last_of ('.');
    std::string name;

    for (size_t i = 0; i < fileName.size(); ++i)
    {
        auto c = fileName[i];

        if (i == dot)
            name += '_';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            name += c;
    }

    return name;
}

// h = h * 31 + b over the name's bytes, each taken as signed 8-bit, in wrapping 32-bit arithmetic.
std::int32_t nameHash (const std::string& name)
{
    std::uint32_t h = 0;

    for (auto c : name)
        h = h * 31u + (std::uint32_t) (std::int32_t) (signed char) c;

    return (std::int32_t) h;
}

void writeBytes (std::ostream& out, const std::string& arrayName, const std::vector<unsigned char>& bytes)
{
    out << "static const unsigned char " << arrayName << "[] =\n{\n";
    std::string line;

    for (size_t i = 0; i < bytes.size(); ++i)
    {
        line += std::to_string ((unsigned) bytes[i]);
        line += ',';

        if (line.size() > 110)
        {
            out << line << '\n';
            line.clear();
        }
    }

    // A trailing zero keeps text resources usable as C strings; it is not counted in the size.
    out << line << "0\n};\n\n";
}

bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return (bool) out;
}

int fail (const std::string& message)
{
    std::cerr << "orvo_embed_files: " << message << '\n';
    return 1;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
        return fail ("usage: table <out.cpp> <file>... | plain <out.cpp> <namespace> <symbol>=<file>...");

    const std::string mode = argv[1], outPath = argv[2];
    std::vector<Block> blocks;
    std::string nameSpace = "BinaryData";
    int first = 3;

    if (mode == "plain")
    {
        nameSpace = argv[3];
        first = 4;
    }
    else if (mode != "table")
    {
        return fail ("unknown mode " + mode);
    }

    for (int i = first; i < argc; ++i)
    {
        Block b;
        std::string path = argv[i];

        if (mode == "plain")
        {
            auto eq = path.find ('=');

            if (eq == std::string::npos)
                return fail ("expected <symbol>=<file>, got " + path);

            b.symbol = path.substr (0, eq);
            path = path.substr (eq + 1);
        }

        b.fileName = baseName (path);

        if (mode == "table")
            b.symbol = resourceNameOf (b.fileName);

        if (! readFile (path, b.bytes) || b.bytes.empty())
            return fail ("cannot read " + path);

        blocks.push_back (std::move (b));
    }

    std::ostringstream out;
    out << "// Generated at build time by orvo_embed_files. Do not edit.\n\n"
        << "#include <cstring>\n\n"
        << "namespace " << nameSpace << "\n{\n\n";

    for (size_t i = 0; i < blocks.size(); ++i)
    {
        writeBytes (out, "block" + std::to_string (i), blocks[i].bytes);
        out << "extern const char* " << blocks[i].symbol << ";\n"
            << "extern const int " << blocks[i].symbol << "Size;\n"
            << "const char* " << blocks[i].symbol << " = (const char*) block" << i << ";\n"
            << "const int " << blocks[i].symbol << "Size = " << blocks[i].bytes.size() << ";\n\n";
    }

    if (mode == "table")
    {
        out << "extern const char* namedResourceList[];\nextern const char* sourceFileNames[];\n"
            << "const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);\n\n";

        out << "const char* namedResourceList[] =\n{\n";
        for (auto& b : blocks)
            out << "    \"" << b.symbol << "\",\n";
        out << "};\n\nconst char* sourceFileNames[] =\n{\n";
        for (auto& b : blocks)
            out << "    \"" << b.fileName << "\",\n";
        out << "};\n\n";

        out << "namespace\n{\n    struct Entry { int hash; const char* name; const char* const* data; const int* size; };\n\n"
            << "    const Entry entries[] =\n    {\n";
        for (auto& b : blocks)
            out << "        { " << nameHash (b.symbol) << ", \"" << b.symbol << "\", &" << b.symbol << ", &" << b.symbol << "Size },\n";
        out << "    };\n}\n\n";

        // The hash picks the candidate; the name must match as well, so an unknown name whose hash
        // happens to collide with a resource's still finds nothing.
        out << "const char* getNamedResource (const char* resourceName, int& dataSizeInBytes)\n{\n"
            << "    dataSizeInBytes = 0;\n\n"
            << "    if (resourceName == nullptr)\n        return nullptr;\n\n"
            << "    unsigned int hash = 0;\n\n"
            << "    for (auto* p = resourceName; *p != 0; ++p)\n"
            << "        hash = hash * 31u + (unsigned int) (int) (signed char) *p;\n\n"
            << "    for (auto& e : entries)\n    {\n"
            << "        if (e.hash == (int) hash && std::strcmp (e.name, resourceName) == 0)\n        {\n"
            << "            dataSizeInBytes = *e.size;\n            return *e.data;\n        }\n    }\n\n"
            << "    return nullptr;\n}\n\n";
    }

    out << "} // namespace " << nameSpace << "\n";

    if (! writeFile (outPath, out.str()))
        return fail ("cannot write " + outPath);

    return 0;
}
