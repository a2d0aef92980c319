// libFuzzer target for the workbook layer's reader (see xlsxfuzzinput.h for
// what an input is). A fault of the layer aborts, so libFuzzer keeps the input.

#include "xlsxfuzzinput.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Memory-backed where the system has it: every run writes two files.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("/velorix-fuzz-XXXXXX"));
    if (!folder->isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QString fault = XlsxFuzzInput::run(input, folder->path());
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "workbook layer fault: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
