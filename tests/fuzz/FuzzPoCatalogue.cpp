// The PO catalogue loader on any bytes: it loads or refuses with a reason, and never crashes.
#include "FuzzCommon.h"
#include "platform/PoTranslator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::setUp();
    const QString file = fuzz::writeFile(QStringLiteral("catalogue.po"), data, size);
    PoTranslator translator;
    if (translator.loadPo(file)) {
        fuzz::check(translator.count() > 0 || translator.isEmpty());
        translator.translate("QPlatformTheme", "&Yes");
        translator.translate("QFileDialog", "File &name:");
    } else {
        fuzz::check(!translator.errorString().isEmpty());
    }
    return 0;
}
