#pragma once

#include <QString>
#include <optional>

// The seven connection values, named like the elements of the settings file.
struct TConnectionSettings
{
    QString DataBase;
    QString Host;
    QString LibPath;
    QString Password;
    QString Port; // decimal digits
    QString Protocol;
    QString User;
};

// The tool's own settings file: where it is, the names inside it, and the connection record read and
// written through them. Every read parses the file anew, or once per action while a OneReadPerAction
// lives (Write ends that parse); failures throw Exception after being logged.
namespace ToolSettings {
    // The values of the Connection group, in the order the file holds them.
    enum class Setting
    {
        Host,
        DataBase,
        User,
        Password,
        Protocol,
        Port,
        LibPath
    };
    // The two engines, numbered as the connector and the settings dialog count them.
    enum class Engine
    {
        Sqlite = 0,
        MariaDb = 1
    };

    // <config folder><program name>.config under the current folder.
    QString FilePath();
    // The config folder under the current folder, ending in a separator.
    QString Folder();
    // Only a file counts: a folder of that name is as missing as nothing at all.
    bool Exists();
    // The connector's words for a missing file.
    QString NotFoundText();
    // What an action that needs the file tells when it is missing: the connection failure, the
    // missing file, and how to write it without LIMPEZA.
    QString MissingText();
    // Throws MissingText() when the file is missing.
    void RequireFile();

    QString ElementName(Setting setting);
    QString& Field(TConnectionSettings& record, Setting setting);
    QString Field(const TConnectionSettings& record, Setting setting);

    // The Protocol value written for an engine and the port written with it.
    QString ProtocolName(Engine engine);
    int DefaultPort(Engine engine);
    // The engine of a kind number; none for any other number.
    std::optional<Engine> EngineOfKind(int kind);
    // The engine a Protocol value chooses, as the connection reads it: SQLite for anything but the
    // server's names (an unknown name fails later, when the connection opens).
    Engine EngineOfProtocol(const QString& protocol);

    // One value; a missing element reads as empty, an empty one fails.
    QString Read(Setting setting);
    // The same read, after checking that `requiredFile` exists ("Arquivo não encontrado" when not).
    QString ReadRequiring(const QString& requiredFile, Setting setting);
    // Every value the file holds, to show them: an empty or missing value is shown empty (Read
    // refuses an empty one). Throws Exception, logged, when the file cannot be read as settings.
    TConnectionSettings ReadForShowing();

    // Replaces the file whole with the record, readable and writable by its owner only.
    void Write(const TConnectionSettings& record);
} // namespace ToolSettings
