// The local store and sync module; its parts are added file by file.
namespace tobrix::data {}
