// The design system module; its parts are added file by file.
namespace tobrix::ui {}
