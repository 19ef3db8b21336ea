# Sourced by tools/test.sh, tools/check.sh and tools/play.sh: the environment every compile and
# every program of their set-up, build and test run gets.

# ccache in depend mode: a miss compiles once, with no extra preprocessing pass (a third less
# processor time per cold library source, measured); hits come from the compiler's dependency files.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}

# glibc's malloc asks the kernel for transparent huge pages for its large blocks (kernels set to
# give them on request, as Debian's are, then do; others ignore it). A compiler's heap is fresh
# memory touched once, and on a virtual machine each 4 KiB page of it costs a fault: measured, a
# library source compiled in 4.6 processor-s instead of 5.6. Wine's programs run without it
# (tools/wine-env.sh says why).
case ":${GLIBC_TUNABLES:-}:" in
  *:glibc.malloc.hugetlb=*) ;;
  *) export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" ;;
esac
