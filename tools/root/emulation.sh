# shellcheck shell=bash
# Sourced by what runs programs in the Debian roots (debian_root.sh, in_root.sh, the package's
# install check): the CPU that qemu-user emulates for arm64 programs, in QEMU_CPU, which every
# process of a root is handed and only qemu reads.
# The Cortex-A72 of the Raspberry Pi 4 is ARMv8.0, the oldest CPU the aarch64 program is for:
# a program that needed a later feature fails here. qemu's default, the newest CPU it knows,
# also emulates pointer authentication, which Debian 13's arm64 packages use at every call:
# their root took 2.7 times as long to make under it.
export QEMU_CPU=cortex-a72
