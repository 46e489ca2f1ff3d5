// The service client module; its parts are added file by file.
namespace tobrix::api {}
