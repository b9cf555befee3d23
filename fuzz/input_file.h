#pragma once
// For targets that hand their input to code that reads a file: one file,
// rewritten for every input, in a folder that goes with the process.
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace snake::fuzz {

inline const QString& input_file_path() {
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.sna"));
    return path;
}

inline bool write_input_file(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(input_file_path().toLocal8Bit().constData(), "wb");
    if (file == nullptr) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

}  // namespace snake::fuzz
