// The localisation module; its parts are added file by file.
namespace tobrix::l10n {}
