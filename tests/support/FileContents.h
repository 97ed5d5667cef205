// Whole-file reads and writes for test set-up and checks, through the
// standard library, independently of the engine code under test.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace QelTest
{

// The file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::string& sPath)
{
    std::ifstream oIn(sPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

// Replaces the file with the bytes.
inline void WriteFile(const std::string& sPath, const std::string& sBytes)
{
    std::ofstream oOut(sPath, std::ios::binary | std::ios::trunc);
    oOut.write(sBytes.data(), (std::streamsize)sBytes.size());
}

} // namespace QelTest
