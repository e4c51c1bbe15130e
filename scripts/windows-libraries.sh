#!/usr/bin/env bash
# The picture libraries of the static kelvane-dft.exe: libjpeg-turbo,
# libpng and libtiff, which Debian builds for Linux only, built here with the mingw-w64
# toolchain from Debian's own source packages, at the very versions of the
# Linux build's -dev packages (so that both programs decode alike). zlib is
# Debian's own mingw build (libz-mingw-w64-dev).
#   windows-libraries.sh OUT   installs into OUT/prefix; the sources are
#                              kept in OUT/sources and fetched only once.
# Prints the prefix last.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${JOBS:-$(nproc)}
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
sources=$out/sources
prefix=$out/prefix
mingw=/usr/x86_64-w64-mingw32


# apt-get source needs the deb-src entries of the suites the machine uses:
# added once, beside the deb entries, in the form the machine uses.
add_source_entries() {
  local sources_file=/etc/apt/sources.list.d/debian.sources list=/etc/apt/sources.list
  if [ -f "$sources_file" ]; then
    grep -q '^Types:.*deb-src' "$sources_file" && return 0
    sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources_file"
  elif [ -f "$list" ]; then
    grep -q '^deb-src ' "$list" && return 0
    sed -n 's/^deb \(.*\)/deb-src \1/p' "$list" >> "$list"
  else
    echo "windows-libraries: no apt sources to add deb-src entries to" >&2
    return 1
  fi
  echo "windows-libraries: deb-src entries added; apt-get update"
  apt-get update -q >/dev/null
}

# The version of the Linux build's -dev package while the suite still
# offers its source; otherwise the newest that it offers and that downloads
# (a security update of the same upstream release, which decodes alike).
# Fetched and unpacked once; prints "version folder".
fetch() {  # source package, the Linux build's -dev package
  local pkg=$1 dev=$2 installed version offered
  installed=$(dpkg-query -W -f='${source:Version}' "$dev" 2>/dev/null || true)
  for stamp in "$sources/$pkg-$installed.fetched" "$sources/$pkg"-*.fetched; do
    [ -f "$stamp" ] && { cat "$stamp"; return; }
  done
  [ "$(id -u)" -eq 0 ] || { echo "windows-libraries: fetching $pkg's source needs root (apt)" >&2; return 1; }
  add_source_entries >&2
  offered=$(apt-cache showsrc "$pkg" 2>/dev/null | sed -n 's/^Version: //p' | sort -Vr)
  grep -qxF "$installed" <<<"$offered" && offered=$(printf '%s\n%s' "$installed" "$offered")
  mkdir -p "$sources"
  for version in $offered; do
    local upstream=${version#*:}
    upstream=${upstream%-*}
    local dir=$sources/$pkg-$upstream try
    # apt's lock may be held by another apt for a while: a few tries.
    for try in 1 2 3; do
      rm -rf "$dir"
      if (cd "$sources" && apt-get source -q "$pkg=$version" >> "$sources/fetch.log" 2>&1) && [ -d "$dir" ]; then
        [ "$version" = "$installed" ] ||
          echo "windows-libraries: $pkg: the Linux build has ${installed:-none}, whose source is not offered; Windows gets $version" >&2
        echo "$version $dir" > "$sources/$pkg-$version.fetched"
        cat "$sources/$pkg-$version.fetched"
        return
      fi
      grep -q 'Could not get lock\|Unable to lock' "$sources/fetch.log" || break
      sleep 10
    done
  done
  tail -n 5 "$sources/fetch.log" >&2
  echo "windows-libraries: no source of $pkg could be fetched" >&2
  return 1
}

# Builds and installs one CMake project, unless its stamp says it is done.
build() {  # name, version, source folder, cmake options...
  local name=$1 version=$2 src=$3
  shift 3
  local stamp=$prefix/.$name-$version.built
  [ -f "$stamp" ] && return 0
  echo "windows-libraries: building $name $version for Windows"
  rm -rf "$out/build-$name"
  cmake -S "$src" -B "$out/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" > "$out/build-$name.log" 2>&1 &&
    cmake --build "$out/build-$name" -j "$jobs" >> "$out/build-$name.log" 2>&1 &&
    cmake --install "$out/build-$name" >> "$out/build-$name.log" 2>&1 ||
    { tail -n 30 "$out/build-$name.log" >&2; echo "windows-libraries: $name did not build" >&2; return 1; }
  touch "$stamp"
}

read -r jpeg_version jpeg_src < <(fetch libjpeg-turbo libjpeg62-turbo-dev)
read -r png_version png_src < <(fetch libpng1.6 libpng-dev)
read -r tiff_version tiff_src < <(fetch tiff libtiff-dev)
[ -n "${jpeg_src:-}" ] && [ -n "${png_src:-}" ] && [ -n "${tiff_src:-}" ] || exit 1
mkdir -p "$prefix"

# libjpeg-turbo with its SIMD code (nasm); the static library only.
build libjpeg-turbo "$jpeg_version" "$jpeg_src" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
  -DCMAKE_ASM_NASM_COMPILER="$(command -v nasm)"
# libpng, static, against mingw's zlib (its static library, not the DLL's).
build libpng "$png_version" "$png_src" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_LIBRARY="$mingw/lib/libz.a" -DZLIB_INCLUDE_DIR="$mingw/include"
# libtiff, static, for the float TIFF writer: uncompressed strips only, so
# every codec and every outside library is left out, and the C library alone.
build libtiff "$tiff_version" "$tiff_src" \
  -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dtiff-deprecated=OFF -Dcxx=OFF -Dccitt=OFF -Dpackbits=OFF -Dlzw=OFF -Dthunder=OFF -Dnext=OFF \
  -Dlogluv=OFF -Dmdi=OFF -Dzlib=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Djpeg=OFF -Dold-jpeg=OFF \
  -Djpeg12=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF
echo "$prefix"
