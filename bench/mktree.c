/* Builds a synthetic tree for the benchmarks: NFILES empty regular files
 * spread evenly over NDIRS directories (the root and NDIRS-1 below it, in two
 * levels), quickly: each top-level directory is filled by its own child
 * process, and every file is made relative to its directory's descriptor.
 *
 *   mktree ROOT NFILES NDIRS
 *   mktree -c ROOT DEPTH
 *
 * With -c it builds a chain instead: ROOT/d/d/... DEPTH directories below
 * ROOT, each holding one empty file f0000000.txt beside its subdirectory.
 *
 * Names are fNNNNNNN.EXT with EXT cycling through c, txt, dat, so a pattern
 * such as '*7.c' picks a known part of the tree. Every even-numbered file gets
 * the last-write time 2020-06-01 00:00:00 UTC; the odd ones keep the time of
 * creation, so a date bound between them splits the tree in two. No name
 * begins with '.'. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const char* kExt[] = {"c", "txt", "dat"};
static const struct timespec kOld[2] = {{1590969600, 0}, {1590969600, 0}};

static long perDir, extra;

static void die(const char* what) {
  perror(what);
  exit(1);
}

/* Fills the k-th directory (in creation order) with its share of files. */
static void fill(int dirfd, long k) {
  long first = k * perDir + (k < extra ? k : extra);
  long count = perDir + (k < extra ? 1 : 0);
  char name[64];
  for (long i = first; i < first + count; ++i) {
    snprintf(name, sizeof name, "f%07ld.%s", i, kExt[i % 3]);
    /* mknodat makes an empty regular file in one call, with nothing to close. */
    if (mknodat(dirfd, name, S_IFREG | 0644, 0) != 0) die(name);
    if (i % 2 == 0 && utimensat(dirfd, name, kOld, 0) != 0) die("utimensat");
  }
}

static int makedir(int parent, const char* name) {
  if (mkdirat(parent, name, 0755) != 0 && errno != EEXIST) die(name);
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die(name);
  return fd;
}

/* A chain of depth directories named d below root, each with one file. */
static int chain(const char* root, long depth) {
  int fd = makedir(AT_FDCWD, root);
  for (long level = 0; level <= depth; ++level) {
    if (mknodat(fd, "f0000000.txt", S_IFREG | 0644, 0) != 0) die("f0000000.txt");
    if (level == depth) break;
    int sub = makedir(fd, "d");
    close(fd);
    fd = sub;
  }
  close(fd);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "-c") == 0) {
    long depth = atol(argv[3]);
    if (depth < 0) {
      fprintf(stderr, "mktree: bad depth\n");
      return 2;
    }
    return chain(argv[2], depth);
  }
  if (argc != 4) {
    fprintf(stderr, "usage: mktree ROOT NFILES NDIRS | mktree -c ROOT DEPTH\n");
    return 2;
  }
  long nfiles = atol(argv[2]);
  long ndirs = atol(argv[3]);
  if (nfiles < 0 || ndirs < 1) {
    fprintf(stderr, "mktree: bad counts\n");
    return 2;
  }
  perDir = nfiles / ndirs;
  extra = nfiles % ndirs;

  /* The root, then top-level directories d000.. each followed by its
   * subdirectories s000..; about sqrt(ndirs) top-level ones. */
  long top = 1;
  while ((top + 1) * (top + 1) <= ndirs) ++top;
  if (top > ndirs - 1) top = ndirs - 1;
  int root = makedir(AT_FDCWD, argv[1]);
  fill(root, 0);

  long k = 1, left = ndirs - 1;
  for (long t = 0; t < top; ++t) {
    long subs = (left - (top - t)) / (top - t); /* this one's subdirectories */
    long kHere = k;
    k += 1 + subs;
    left -= 1 + subs;
    pid_t pid = fork();
    if (pid < 0) die("fork");
    if (pid > 0) continue;
    char name[32];
    snprintf(name, sizeof name, "d%03ld", t);
    int tfd = makedir(root, name);
    fill(tfd, kHere);
    for (long s = 0; s < subs; ++s) {
      snprintf(name, sizeof name, "s%03ld", s);
      int sfd = makedir(tfd, name);
      fill(sfd, kHere + 1 + s);
      close(sfd);
    }
    _exit(0);
  }
  int failed = 0, status;
  while (wait(&status) > 0)
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  if (failed || k != ndirs) {
    fprintf(stderr, "mktree: failed (%ld of %ld directories)\n", k, ndirs);
    return 1;
  }
  return 0;
}
