#!/usr/bin/env bash
# The update publisher's command.
#   publish-update.sh keygen PRIVATE.pem PUBLIC.pem
#       a new RSA key pair (3072 bits, exponent 65537), PEM; the private key readable by you only.
#   publish-update.sh sign PRIVATE.pem VERSION INSTALLER.exe [OUTDIR]
#       writes OUTDIR/latest.txt (the signed manifest) and OUTDIR/Vexa-VERSION.exe (default OUTDIR: .)
# It refuses what the program would refuse, and checks its own signature before it finishes.
set -euo pipefail

tag=VEXA-WINDOWS-X64-V1
size_limit=16777216

die() {
    echo "publish-update: $*" >&2
    exit 1
}

command -v openssl >/dev/null || die "openssl is needed"

work=""
trap '[ -z "$work" ] || rm -rf "$work"' EXIT

# 3072 bits and exponent 65537: the only key the program can hold.
check_key() {
    local text
    text=$(openssl pkey -in "$1" -noout -text 2>/dev/null) || die "$1 is not a private key openssl can read"
    grep -Eq '^(RSA )?Private-Key: \(3072 bit' <<<"$text" || die "$1 is not a 3072-bit RSA key"
    grep -q '^publicExponent: 65537 ' <<<"$text" || die "$1 does not have the public exponent 65537"
}

# a.b.c, each field 1 to 8 digits without a leading zero; a 1..999, b and c 0..999.
check_version() {
    local field='(0|[1-9][0-9]{0,7})'
    [[ $1 =~ ^$field\.$field\.$field$ ]] || die "version '$1' is not a.b.c"
    local a=${BASH_REMATCH[1]} b=${BASH_REMATCH[2]} c=${BASH_REMATCH[3]}
    ((a >= 1 && a <= 999 && b <= 999 && c <= 999)) || die "version '$1' is out of range"
}

keygen() {
    (($# == 2)) || die "usage: keygen PRIVATE.pem PUBLIC.pem"
    local private=$1 public=$2
    [ -e "$private" ] && die "$private exists; a key is never overwritten"
    [ -e "$public" ] && die "$public exists; a key is never overwritten"
    (
        umask 077
        openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:3072 -pkeyopt rsa_keygen_pubexp:65537 \
            -out "$private" 2>/dev/null
    ) || die "openssl could not make the key"
    chmod 600 "$private"
    openssl pkey -in "$private" -pubout -out "$public" || die "openssl could not write the public key"
    echo "private key: $private (keep it secret; it signs every update)"
    echo "public key:  $public (build with -DSORVINTA_UPDATE_KEY=$public)"
}

sign() {
    (($# == 3 || $# == 4)) || die "usage: sign PRIVATE.pem VERSION INSTALLER.exe [OUTDIR]"
    local private=$1 version=$2 installer=$3 out=${4:-.}
    check_key "$private"
    check_version "$version"
    [ -f "$installer" ] || die "$installer is not a file"
    [ -d "$out" ] || die "$out is not a folder"

    # Everything below reads one copy, so the size, the digest and the published file agree.
    work=$(mktemp -d)
    cp "$installer" "$work/installer"
    local size
    size=$(wc -c <"$work/installer")
    size=$((size))
    ((size >= 3 && size <= size_limit)) || die "$installer has $size bytes; an installer has 3 to $size_limit"
    [ "$(head -c 2 "$work/installer" | tr -d '\0')" = MZ ] || die "$installer does not start with MZ"
    local digest
    digest=$(sha256sum "$work/installer" | cut -d' ' -f1)
    printf '%s\n%s\n%s\n%s\n' "$tag" "$version" "$size" "$digest" >"$work/signed"
    # PKCS#1 v1.5 named outright: an RSA-PSS key would sign in a way the program cannot verify.
    openssl dgst -sha256 -sign "$private" -sigopt rsa_padding_mode:pkcs1 -out "$work/signature" "$work/signed" ||
        die "openssl could not sign (an RSA key, not RSA-PSS, is needed)"
    local signature
    signature=$(od -An -v -tx1 "$work/signature" | tr -d ' \n')
    ((${#signature} == 768)) || die "the signature is not 384 bytes"
    { cat "$work/signed"; printf '%s\n' "$signature"; } >"$work/latest.txt"

    openssl pkey -in "$private" -pubout -out "$work/public.pem"
    openssl dgst -sha256 -verify "$work/public.pem" -sigopt rsa_padding_mode:pkcs1 \
        -signature "$work/signature" "$work/signed" >/dev/null ||
        die "the signature does not verify"

    # The manifest last: a server that already serves it must find the installer in place.
    cp "$work/installer" "$out/Vexa-$version.exe.part"
    mv -f "$out/Vexa-$version.exe.part" "$out/Vexa-$version.exe"
    cp "$work/latest.txt" "$out/latest.txt.part"
    mv -f "$out/latest.txt.part" "$out/latest.txt"
    echo "signed $version ($size bytes, sha256 $digest): $out/latest.txt, $out/Vexa-$version.exe"
}

case "${1:-}" in
keygen) shift; keygen "$@" ;;
sign) shift; sign "$@" ;;
*) die "usage: publish-update.sh keygen PRIVATE.pem PUBLIC.pem | sign PRIVATE.pem VERSION INSTALLER.exe [OUTDIR]" ;;
esac
