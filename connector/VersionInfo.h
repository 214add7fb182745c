#pragma once
// The version reader: reads the version block that the build puts into a program file (the ELF section
// ".kn_version", see connector/FILES.md) and offers its fixed part (file and product version, flags, system,
// type), its translations and its named texts.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <set>

class THRVersionNumber {
public:
    qint32 MajorVersion = 0;
    qint32 MinorVersion = 0;
    qint32 Release = 0;
    qint32 Build = 0;

    // The four parts in decimal joined by "." (1.2.0.5).
    QString AsString() const;
    void Reset();
};

enum THRVerSource { vscFileName, vscApplication };
enum THRVerFileAttr { vsffDEBUG, vsffPRERELEASE, vsffPATCHED, vsffPRIVATEBUILD, vsffINFOINFERRED, vsffSPECIALBUILD };
using THRVerFileAttrs = std::set<THRVerFileAttr>;
enum THRVerFileOpSys { vosUNKNOWN, vosDOS_WINDOWS16, vosDOS_WINDOWS32, vosOS216_PM16, vosOS232_PM32, vosNT_WINDOWS32 };
enum THRVerFileType { vftUNKNOWN, vftAPP, vftDLL, vftDRV, vftFONT, vftVXD, vftSTATIC_LIB };
enum THRVerFileSubType {
    vft2UNKNOWN,
    vft2DRV_PRINTER,
    vft2DRV_KEYBOARD,
    vft2DRV_LANGUAGE,
    vft2DRV_DISPLAY,
    vft2DRV_MOUSE,
    vft2DRV_NETWORK,
    vft2DRV_SYSTEM,
    vft2DRV_INSTALLABLE,
    vft2DRV_SOUND,
    vft2DRV_COMM,
    vft2FONT_RASTER,
    vft2FONT_VECTOR,
    vft2FONT_TRUETYPE
};

class THRVersionInfo : public QObject {
    Q_OBJECT
public:
    // Source vscApplication, no file name, and the eight standard text names; reads the block at once.
    explicit THRVersionInfo(QObject* AOwner = nullptr);
    ~THRVersionInfo() override;

    THRVerSource Source() const { return FSource; }
    void setSource(THRVerSource v);            // re-reads
    QString FileName() const { return FFileName; }
    void setFileName(const QString& v);        // re-reads

    // Read only: what the file holds.
    bool Available() const { return FAvailable; }
    QString Version() const { return FFileVersion.AsString(); }
    qint32 Version1Major() const { return FFileVersion.MajorVersion; }
    qint32 Version2Minor() const { return FFileVersion.MinorVersion; }
    qint32 Version3Release() const { return FFileVersion.Release; }
    qint32 Version4Build() const { return FFileVersion.Build; }
    QString Product() const { return FProductVersion.AsString(); }
    qint32 Product1Major() const { return FProductVersion.MajorVersion; }
    qint32 Product2Minor() const { return FProductVersion.MinorVersion; }
    qint32 Product3Release() const { return FProductVersion.Release; }
    qint32 Product4Build() const { return FProductVersion.Build; }
    THRVerFileAttrs Attributes() const { return FAttributes; }
    THRVerFileOpSys OperatingSystem() const { return FOperatingSystem; }
    THRVerFileType FileType() const { return FFileType; }
    THRVerFileSubType FileSubType() const { return FFileSubType; }
    QStringList LangCharSetPairs() const { return FLangCharSetPairs; }

    // "Name=value" lines; assigning sets the names to read (text after "=" is ignored) and re-reads.
    QStringList FileInfo() const { return FFileInfo; }
    void setFileInfo(const QStringList& v);
    // The value of one line of FileInfo (empty when the name is not there).
    QString info(const QString& name) const;

    // The file that is read now: FileName, or the running program's file.
    QString file() const;
    // Reads the block again.
    void Refresh();

    // The bytes of the ELF section `section` of `file`, up to its first NUL; `found` tells whether the file
    // has that section with contents. Nothing is thrown: a missing, short or foreign file has no section.
    static QByteArray read_elf_section(const QString& file, const QString& section, bool* found = nullptr);
    static const char* const section_name;   // ".kn_version"

private:
    THRVerSource FSource = vscApplication;
    QString FFileName;
    bool FAvailable = false;
    THRVersionNumber FFileVersion;
    THRVersionNumber FProductVersion;
    THRVerFileAttrs FAttributes;
    THRVerFileOpSys FOperatingSystem = vosUNKNOWN;
    THRVerFileType FFileType = vftUNKNOWN;
    THRVerFileSubType FFileSubType = vft2UNKNOWN;
    QStringList FLangCharSetPairs;
    QStringList FFileInfo;
};
