# The targets of ./dev wheel, sourced by ./dev and tools/wheel.sh. For ARCH, wheel_target sets
# deb (Debian's architecture), triplet (the cross compiler's prefix), multiarch (the libraries'
# and headers' directory, also the extension's suffix), processor (CMAKE_SYSTEM_PROCESSOR, as
# tools/cross.sh has it) and platform (the wheel's platform tag); it fails for an unknown ARCH.
wheel_arches="x86_64 aarch64 i686 armhf s390x ppc64el"
wheel_target() {
  case "$1" in
    x86_64) deb=amd64 triplet=x86_64-linux-gnu multiarch=x86_64-linux-gnu processor=x86_64 platform=x86_64 ;;
    aarch64) deb=arm64 triplet=aarch64-linux-gnu multiarch=aarch64-linux-gnu processor=aarch64 platform=aarch64 ;;
    i686) deb=i386 triplet=i686-linux-gnu multiarch=i386-linux-gnu processor=i686 platform=i686 ;;
    armhf) deb=armhf triplet=arm-linux-gnueabihf multiarch=arm-linux-gnueabihf processor=armv7l platform=armv7l ;;
    s390x) deb=s390x triplet=s390x-linux-gnu multiarch=s390x-linux-gnu processor=s390x platform=s390x ;;
    ppc64el) deb=ppc64el triplet=powerpc64le-linux-gnu multiarch=powerpc64le-linux-gnu processor=ppc64le platform=ppc64le ;;
    *) return 1 ;;
  esac
}
