#include "host/macos/mac_host_platform.h"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#import <ImageIO/ImageIO.h>

namespace tobrix::host {

MacHostPlatform::~MacHostPlatform() {
    // The observer lives as long as the window, which is the whole process; this only runs at exit.
    if (observer_) {
        [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:(__bridge id)observer_];
        CFRelease(observer_);
    }
}

int MacHostPlatform::excludeFromBackup(const QStringList& paths) {
    int count = 0;
    @autoreleasepool {
        NSFileManager* files = [NSFileManager defaultManager];
        for (const QString& path : paths) {
            NSString* native = path.toNSString();
            if (![files fileExistsAtPath:native]) {
                continue;
            }
            NSURL* url = [NSURL fileURLWithPath:native];
            NSError* error = nil;
            if ([url setResourceValue:@YES forKey:NSURLIsExcludedFromBackupKey error:&error]) {
                ++count;
            }
        }
    }
    return count;
}

bool MacHostPlatform::reduceTransparency() {
    return [[NSWorkspace sharedWorkspace] accessibilityDisplayShouldReduceTransparency];
}

void MacHostPlatform::watchReduceTransparency(std::function<void(bool)> onChange) {
    if (observer_) {
        return;
    }
    id token = [[[NSWorkspace sharedWorkspace] notificationCenter]
        addObserverForName:NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification
                    object:nil
                     queue:[NSOperationQueue mainQueue]
                usingBlock:^(NSNotification*) {
                  onChange([[NSWorkspace sharedWorkspace] accessibilityDisplayShouldReduceTransparency]);
                }];
    observer_ = (void*)CFBridgingRetain(token);
}

std::optional<QByteArray> MacHostPlatform::jpegFromImage(const QByteArray& bytes) const {
    @autoreleasepool {
        NSData* data = bytes.toNSData();
        CGImageSourceRef source = CGImageSourceCreateWithData((__bridge CFDataRef)data, nullptr);
        if (!source) {
            return std::nullopt;
        }
        if (CGImageSourceGetCount(source) == 0) {
            CFRelease(source);
            return std::nullopt;
        }
        NSMutableData* out = [NSMutableData data];
        CGImageDestinationRef destination =
            CGImageDestinationCreateWithData((__bridge CFMutableDataRef)out, CFSTR("public.jpeg"), 1, nullptr);
        if (!destination) {
            CFRelease(source);
            return std::nullopt;
        }
        NSDictionary* options = @{(__bridge NSString*)kCGImageDestinationLossyCompressionQuality : @0.9};
        CGImageDestinationAddImageFromSource(destination, source, 0, (__bridge CFDictionaryRef)options);
        const bool done = CGImageDestinationFinalize(destination);
        CFRelease(destination);
        CFRelease(source);
        if (!done) {
            return std::nullopt;
        }
        return QByteArray::fromNSData(out);
    }
}

}  // namespace tobrix::host
