#!/usr/bin/env bash
# Builds the libraries the Windows programs need and Debian has no mingw package of, into
# build/win-deps/prefix (idempotent: a library already there is not built again):
#   minizip    from Debian's own source package (with its security patches), fetched through a
#              private apt source list so the system's apt configuration stays untouched;
#   libdeflate from Debian's own source package the same way, for the fast profile's segments;
#   GoogleTest from /usr/src/googletest, for the tests that run under wine.
# zlib comes from libz-mingw-w64-dev; CLI11 and nlohmann-json (headers only) are taken from
# libcli11-dev and nlohmann-json3-dev.
# The run history's libraries come from Debian's source packages the same way:
#   SQLite     from `sqlite3`: its single-file form made with the native compiler and tclsh,
#              then compiled for Windows;
#   libpq      from `postgresql-15`: only the client library (with the pieces of src/common and
#              src/port it needs), without TLS, GSSAPI or LDAP.
# Firmware signatures: libsodium from `libsodium`, its own configure for mingw, static.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/win-deps"
prefix="$deps/prefix"
triple=x86_64-w64-mingw32
mkdir -p "$prefix/lib/pkgconfig" "$prefix/include/minizip"

# debian_source PACKAGE APT SRC: Debian's source package PACKAGE (bookworm), fetched once into APT
# through a private apt source list so the system's apt configuration stays untouched, unpacked
# afresh into SRC.
debian_source() {
  local package=$1 apt=$2 src=$3
  mkdir -p "$apt/lists/partial" "$apt/parts" "$apt/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
              -o APT::Sandbox::User=root)
  if ! ls "$apt"/"$package"_*.dsc >/dev/null 2>&1; then
    apt-get "${opts[@]}" -qq update
    (cd "$apt" && apt-get "${opts[@]}" -qq source --download-only "$package")
  fi
  rm -rf "$src"
  dpkg-source --no-check -x "$(ls "$apt"/"$package"_*.dsc | head -1)" "$src" >/dev/null
}

# write_pc FILE NAME DESCRIPTION SRC LIBS CFLAGS [PRIVATE_LIBS]: the pkg-config file of a library
# built into the prefix, its version from the Debian source's changelog.
write_pc() {
  {
    echo "prefix=$prefix"
    echo 'libdir=${prefix}/lib'
    echo 'includedir=${prefix}/include'
    echo
    echo "Name: $2"
    echo "Description: $3 (Debian source, built for Windows)"
    echo "Version: $(sed -n '1s/.*(\(.*\)).*/\1/p' "$4/debian/changelog")"
    echo "Libs: $5"
    if [ -n "${7:-}" ]; then echo "Libs.private: $7"; fi
    echo "Cflags: $6"
  } >"$prefix/lib/pkgconfig/$1"
}

build_minizip() {
  [ -f "$prefix/lib/libminizip.a" ] && [ -f "$prefix/lib/pkgconfig/minizip.pc" ] && return 0
  local apt="$deps/apt" src="$deps/minizip-src"
  debian_source minizip "$apt" "$src"
  local obj="$deps/minizip-obj"
  rm -rf "$obj" && mkdir -p "$obj"
  for f in ioapi unzip zip mztools iowin32; do
    "$triple-gcc-posix" -O2 -w -c "$src/$f.c" -o "$obj/$f.o" -I"$src"
  done
  rm -f "$prefix/lib/libminizip.a"
  "$triple-ar" rcs "$prefix/lib/libminizip.a" "$obj"/*.o
  cp "$src"/{ioapi,unzip,zip,mztools,iowin32,crypt}.h "$prefix/include/minizip/"
  write_pc minizip.pc "minizip" "Minizip zip file manipulation library" "$src" \
    '-L${libdir} -lminizip' '-I${includedir}/minizip -I${includedir}' '-lz'
}

build_libdeflate() {
  [ -f "$prefix/lib/libdeflate.a" ] && [ -f "$prefix/lib/pkgconfig/libdeflate.pc" ] && return 0
  local apt="$deps/apt-libdeflate" src="$deps/libdeflate-src" obj="$deps/libdeflate-obj"
  debian_source libdeflate "$apt" "$src"
  rm -rf "$obj"
  mkdir -p "$obj"
  local f
  for f in "$src"/lib/*.c "$src"/lib/*/*.c; do
    "$triple-gcc-posix" -O2 -w -c "$f" -o "$obj/$(basename "$(dirname "$f")")_$(basename "$f" .c).o" -I"$src"
  done
  rm -f "$prefix/lib/libdeflate.a"
  "$triple-ar" rcs "$prefix/lib/libdeflate.a" "$obj"/*.o
  cp "$src/libdeflate.h" "$prefix/include/"
  write_pc libdeflate.pc "libdeflate" "Fast DEFLATE, zlib and gzip compression" "$src" \
    '-L${libdir} -ldeflate' '-I${includedir}'
}

build_googletest() {
  [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S /usr/src/googletest -B "$deps/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_CROSSCOMPILING_EMULATOR= -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$deps/googletest" -j 2 >/dev/null
  cmake --install "$deps/googletest" >/dev/null
}

# CLI11 is headers only, but its package points at /usr/include, which must not be searched
# by the Windows compiler: its headers go into the prefix with a package file of their own.
provide_cli11() {
  [ -f "$prefix/lib/cmake/CLI11/CLI11Config.cmake" ] && return 0
  mkdir -p "$prefix/include" "$prefix/lib/cmake/CLI11"
  cp -r /usr/include/CLI "$prefix/include/"
  cat >"$prefix/lib/cmake/CLI11/CLI11Config.cmake" <<'CFG'
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/../../../include")
endif()
set(CLI11_FOUND TRUE)
CFG
}

# nlohmann-json likewise: its headers and Debian's own (relocatable) package files go into a
# folder of their own, whose include directory holds nothing but nlohmann/. Copied again only
# when Debian's headers changed, so the Windows build is not redone for nothing.
provide_nlohmann_json() {
  local dir="$prefix/nlohmann_json"
  if [ -f "$dir/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ] &&
     diff -rq /usr/include/nlohmann "$dir/include/nlohmann" >/dev/null 2>&1; then
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir/include" "$dir/share/cmake"
  cp -r /usr/include/nlohmann "$dir/include/"
  cp -r /usr/share/cmake/nlohmann_json "$dir/share/cmake/"
}

# The history's embedded database. The single-file source (sqlite3.c) is generated by SQLite's
# own build on this machine (it is the same for every platform), then compiled for Windows.
build_sqlite() {
  [ -f "$prefix/lib/libsqlite3.a" ] && [ -f "$prefix/lib/pkgconfig/sqlite3.pc" ] && return 0
  local apt="$deps/apt-sqlite3" src="$deps/sqlite3-src" obj="$deps/sqlite3-obj"
  debian_source sqlite3 "$apt" "$src"
  rm -rf "$obj"
  mkdir -p "$obj"
  (cd "$obj" && "$src/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  "$triple-gcc-posix" -O2 -w -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -c "$obj/sqlite3.c" -o "$obj/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  "$triple-ar" rcs "$prefix/lib/libsqlite3.a" "$obj/sqlite3.o"
  cp "$obj/sqlite3.h" "$obj/sqlite3ext.h" "$prefix/include/"
  write_pc sqlite3.pc "SQLite" "SQL database engine" "$src" \
    '-L${libdir} -lsqlite3' '-I${includedir}'
}

# The history's server client: libpq alone, built with PostgreSQL's own makefiles for the mingw
# host (the client library and the pieces of src/common and src/port it is linked with), without
# TLS, GSSAPI or LDAP. Static libraries: the programs still need no DLL beside them.
build_libpq() {
  [ -f "$prefix/lib/libpq.a" ] && [ -f "$prefix/lib/pkgconfig/libpq.pc" ] && return 0
  local apt="$deps/apt-postgresql" src="$deps/postgresql-src"
  debian_source postgresql-15 "$apt" "$src"
  (cd "$src" && ./configure --host="$triple" CC="$triple-gcc-posix" AR="$triple-ar" \
      --without-readline --without-zlib --without-icu --without-openssl --without-gssapi \
      --without-ldap --without-llvm --without-perl --without-python --without-tcl >/dev/null)
  make -s -j"$(nproc)" -C "$src/src/include" >/dev/null
  make -s -j"$(nproc)" -C "$src/src/backend" generated-headers >/dev/null
  make -s -j"$(nproc)" -C "$src/src/common" libpgcommon_shlib.a >/dev/null
  make -s -j"$(nproc)" -C "$src/src/port" libpgport_shlib.a >/dev/null
  # For Windows PostgreSQL makes libpq a DLL, and its libpq.a is only the DLL's import library:
  # the static library is made here from the client library's own objects (not the version
  # resource, win32ver.o), with the common and port pieces it calls, in one archive.
  make -s -j"$(nproc)" -C "$src/src/interfaces/libpq" libpq.a >/dev/null
  local merge="$deps/libpq-merge"
  rm -rf "$merge" && mkdir -p "$merge/pq" "$merge/common" "$merge/port"
  local f
  for f in "$src/src/interfaces/libpq"/*.o; do
    [ "$(basename "$f")" = win32ver.o ] || cp "$f" "$merge/pq/"
  done
  (cd "$merge/common" && "$triple-ar" x "$src/src/common/libpgcommon_shlib.a")
  (cd "$merge/port" && "$triple-ar" x "$src/src/port/libpgport_shlib.a")
  for d in common port; do
    for f in "$merge/$d"/*.o; do mv "$f" "$merge/pq/${d}_$(basename "$f")"; done
  done
  rm -f "$prefix/lib/libpq.a"
  # libpq brings its own small pthread functions for Windows (pthread-win32.o), on its own types;
  # the programs use the toolchain's winpthreads. libpq's are renamed in its objects, so that each
  # keeps its own.
  local names="$merge/pthread-names"
  "$triple-nm" --defined-only "$merge/pq/pthread-win32.o" | awk '$2 == "T" { print $3, "pq_" $3 }' >"$names"
  for f in "$merge/pq"/*.o; do "$triple-objcopy" --redefine-syms="$names" "$f"; done
  "$triple-ar" rcs "$prefix/lib/libpq.a" "$merge/pq"/*.o
  cp "$src/src/interfaces/libpq/libpq-fe.h" "$src/src/include/postgres_ext.h" \
     "$src/src/include/pg_config_ext.h" "$prefix/include/"
  write_pc libpq.pc "libpq" "PostgreSQL client library without TLS" "$src" \
    '-L${libdir} -lpq -lsecur32 -lws2_32 -lshell32 -ladvapi32' '-I${includedir}'
}

build_libsodium() {
  [ -f "$prefix/lib/libsodium.a" ] && [ -f "$prefix/lib/pkgconfig/libsodium.pc" ] && return 0
  local apt="$deps/apt-libsodium" src="$deps/libsodium-src" obj="$deps/libsodium-obj"
  debian_source libsodium "$apt" "$src"
  rm -rf "$obj"
  mkdir -p "$obj"
  # Every source compiled as the library's own Windows build does (its version.h from builds/msvc),
  # static, with the portable code: the CPU-specific variants need configure's probes, and a
  # signature check a few times per run does not need them.
  local f
  while IFS= read -r f; do
    "$triple-gcc-posix" -O2 -w -c "$f" -o "$obj/$(echo "${f#"$src"/}" | tr / _).o" -DSODIUM_STATIC -DNATIVE_LITTLE_ENDIAN \
      -DHAVE_WEAK_SYMBOLS -I"$src/src/libsodium/include/sodium" -I"$src/builds/msvc" -I"$src/src/libsodium/include"
  done < <(find "$src/src/libsodium" -name '*.c' | sort)
  rm -f "$prefix/lib/libsodium.a"
  "$triple-ar" rcs "$prefix/lib/libsodium.a" "$obj"/*.o
  rm -rf "$prefix/include/sodium"
  cp -r "$src/src/libsodium/include/sodium" "$src/src/libsodium/include/sodium.h" "$prefix/include/"
  cp "$src/builds/msvc/version.h" "$prefix/include/sodium/"
  # SODIUM_STATIC: the headers declare the functions of a static library, not a DLL's imports.
  write_pc libsodium.pc "libsodium" "Cryptography library" "$src" '-L${libdir} -lsodium -ladvapi32' \
    '-I${includedir} -DSODIUM_STATIC'
}

build_minizip
build_libdeflate
build_libsodium
build_googletest
provide_cli11
provide_nlohmann_json
build_sqlite
build_libpq
