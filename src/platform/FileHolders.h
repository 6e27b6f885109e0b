#pragma once

#include <QString>

namespace Platform {
    // True only when it is certain that no other process has the file at path open and that this
    // process has it open through exactly ownDescriptors descriptors. False when another process has
    // it open, and also when some process cannot be looked at (another account's, or a system that
    // does not show them): then nobody can promise the file is free.
    bool onlyThisProcessHolds(const QString& path, int ownDescriptors);
} // namespace Platform
