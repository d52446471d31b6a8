// The database upgrade beside its floor: opening and closing the same database, which any change to
// it costs (the close rebuilds the container).
//
// Workload: a 5,000-agency database whose agencies have a page of 12 controls (labels, edits, a memo,
// a combo box, a check box, radio buttons) with compressed records, and a newer edition of it with
// 500 agencies in its change list (one control renamed, one added) and 500 new agencies.
//
//   UpgradeApplied   open, PlanUpgrade, apply through the agency session (records, trees rebuilt,
//                    their marks set from the records), write the trees, close: what
//                    `hirelark-db upgrade` does, as the window does
//   UpgradePlanOnly  open, PlanUpgrade, close without writing (`--dry-run`)
//   OpenClose        open and close the same database (the floor)
//
// Every run starts from a fresh copy of the database (copied outside the timed part); with
// HIRELARK_BENCH_UPGRADE_FOLDER set to an empty folder the databases are built there and kept, to
// compare what two builds of `hirelark-db upgrade` make of them. The counter
// peak_heap_MB is the most heap memory a run holds at once beyond what was held before it (every
// allocation of the program goes through the counting operator new below), so the runs compare in
// memory as well as in time. It is taken from one untimed run before the timed ones, the only run that
// counts: counting costs a malloc_usable_size and atomic updates on every allocation and free, which
// weighed on the timed runs (on the upgrade, which allocates far more often, most).
//
// Results (release build on the project's 2-core machine, shared with other builds: wall times move
// with its load, so CPU time and callgrind's instruction count of one run are given beside them):
//                     before (main at 6a29faf, load ~2)   after (load ~2; medians of 5)
//   UpgradeApplied    141 ms wall, 128 ms CPU              62 ms wall, 47 ms CPU
//   OpenClose         40.1 ms wall, 29.7 ms CPU            21.5-23.3 ms wall, 10-11 ms CPU
//   ratio             3.5x wall, 4.3x CPU                  2.7-2.9x wall, 4.4-4.7x CPU
//   instructions      upgrade 1,213 M, floor ~343 M        upgrade 276 M, floor 24 M
//   peak_heap_MB      9.5                                  7.1
// (The lead's first figures, 130 ms against 40.7 ms, were taken before the fixture kept its change
// list: nothing was replaced then.) The floor fell further than the upgrade: opening inserted every
// attribute into the sorted index one at a time, a cost that opening the newer edition paid too.
// The upgrade now reads and replaces the thousands of tree attributes in a few calls, copies added
// agencies as stored (no second compression), keeps the undo as stored, reads records a slice at a
// time and adds the new ones with one pass over the index; what remains is mostly merging the 500
// changed pages (reading two parameter streams and writing one each), which the floor never does,
// so the 2x target is not met.
//
// Second round. The command now sets the tree marks from the records as the window does, so
// UpgradeApplied also loads the newer edition's trees (translated and sorted), walks every record's
// head for its check and writes the trees back; earlier runs of it are not comparable. Callgrind,
// instructions of one run (floor: open + close, 24.2 M):
//                                     before (main at cf9d789)   after
//   PlanUpgrade                       195.4 M                    175.7 M
//   applying records and attributes    67.3 M                     48.4 M
//   trees: load / marks / write          -                        47.1 M / 38.6 M / 24.5 M
// The plan lost the copy of every control its writer made, the second walk over each control's fields
// for its caption and hint and compression's zero-filling of 32 KB per value; the marks read only the
// first few hundred bytes of each record (its category and header texts), not the whole record.
// Times (load ~2.5; medians of 5), with the before figures of the same build at load ~4:
//                     before (main at cf9d789)         after
//   UpgradePlanOnly   44.9 ms wall, 35.9 ms CPU         35.8 ms wall, 29.2 ms CPU
//   UpgradeApplied    100 ms wall, 49.2 ms CPU          92.8 ms wall, 79.0 ms CPU (with the trees' marks)
//   OpenClose         28.1 ms wall, 10.6 ms CPU         21.5 ms wall, 10.6 ms CPU
//   ratio (applied)   3.6x wall, 4.6x CPU               4.3x wall, 7.5x CPU
//   peak_heap_MB      7.1                               7.7 (the trees of both editions at once)
// With main's reworked compressor merged in (load ~2.5, medians of 5): UpgradeApplied 80.0 ms wall,
// 64.9 ms CPU; OpenClose 24.7 ms wall, 11.0 ms CPU: 3.2x wall, 5.9x CPU; peak_heap_MB 7.7.
// Still not within 2x: merging the 500 pages (110 M), loading the trees (47 M) and reading every
// record's head for its mark (39 M) are work the floor never does.
//
// Third round. Callgrind, instructions of one run beyond OpenClose (UpgradeApplied minus OpenClose):
// 363.4 M before (main at 6e597e2), 342.8 M after; the dry run (UpgradePlanOnly) 173.4 M / 173.1 M.
// Compressing the records the upgrade writes (the 500 merged ones and the added ones that come
// checked) fell from 40.4 M to 21.6 M: the compressor no longer grows its output by 32 KB of zeros for
// every piece. Reads of the working copies per upgrade beyond the floor: 5,004 before, 1,155 after:
// the marks read every record in the order the records lie in the file, not in key order (the
// fixture's records were not written in key order, so a slice of keys lay all over the file and took
// a read for every few records), and reads no longer zero-fill their span first. Results unchanged:
// the upgraded files, their dumps and the --json plans of this fixture and of the demo are
// byte-identical before and after.
// Times, alternating the two builds three times (load 4-5 from other builds: every wall time here is
// about twice its quiet value, the floor's fsyncs most of all; the spread between rounds is as large
// as the differences); medians:
//                     before (main at 6e597e2)        after
//   UpgradeApplied    126 ms wall, 84.8 ms CPU        114 ms wall, 69.2 ms CPU
//   UpgradePlanOnly   63.9 ms wall, 42.6 ms CPU       57.3 ms wall, 36.6 ms CPU
//   OpenClose         41.6 ms wall, 11.9 ms CPU       41.6 ms wall, 12.7 ms CPU
//   ratio (applied)   3.0x wall, 7.1x CPU             2.7x wall, 5.4x CPU
//   peak_heap_MB      7.7                             7.7
// The 2x target is still not met (and the wall ratio flatters at this load, the floor being mostly
// waiting). Tried and dropped: merging the changed pages and taking the heads apart on a second thread
// (results kept per record and taken in order). On this shared two-core machine it gained no wall
// time (the plan took 32.1 ms either way at load 2, and longer on two threads at load 4, where the
// helper waits for a core) and cost CPU: the plan's 31.8 ms became 40.9 ms, and the marks took longer
// on the calling thread alone than all of them on one thread (items handed out one by one, memory
// freed on one thread that the other allocated). What remains is work the floor never does: reading
// and writing the 500 merged pages (88 M), expanding 1,500 records (32 M), loading the newer trees
// (47 M), the marks (38 M) and writing the trees back (25 M).
//
// Fourth round: the tree part. Callgrind, instructions of one UpgradeApplied run (main at 7c6a3ad
// before); the floor (OpenClose) is 24.2 M in both:
//                                     before     after
//   loading the newer trees            46.9 M     40.3 M
//   marks from the records' heads      38.1 M     30.5 M
//   writing the trees back             24.3 M     20.5 M
//   PlanUpgrade                       177.3 M    173.1 M
//   whole run beyond the floor        342.4 M    320.0 M
// Writing builds each item's key and value at their final size and numbers parents while walking the
// tree (it kept a hash map from item to place and grew every value piece by piece); loading splits
// each item's value into views instead of a list of copied fields and moves the texts into the tree;
// the sort texts are no longer copied to fold the first letter; a record's head parses its header
// from a view of the expanded bytes, with the lines reserved at once; and expansion keeps its 32 KB
// piece per thread instead of allocating it for every record (which also helps the plan, as does
// ReadText with its error texts built out of line). The upgraded files, their dumps and the plans
// (text and --json) of this fixture and of the demo are byte-identical before and after; the window
// loads its trees through the same LoadTreePages. What is left of the three is mostly inherent: the
// collator's sort keys (4.4 M), expanding the first 256 bytes of 5,500 records (~7 M), parsing their
// headers (6.8 M), reading the attributes and matching 11,000 tree keys in the index (~13 M).
// Times, alternating the two builds three times (load 1-3.5 from a CI run), medians of 5:
//                     before (rounds 1/2/3)              after (rounds 1/2/3)
//   UpgradeApplied    97.4 / 93.7 / 96.7 ms wall         89.7 / 82.9 / 65.4 ms wall
//                     86.5 / 82.6 / 86.0 ms CPU          78.3 / 71.5 / 55.1 ms CPU
//   UpgradePlanOnly   43.5 / 41.5 / 43.1 ms wall         40.8 / 40.5 / 30.8 ms wall
//   OpenClose         24.0 / 22.7 / 19.8 ms wall         23.6 / 22.3 / 19.7 ms wall
//   peak_heap_MB      7.71                               7.70
// The load fell during the third round, so its after figures flatter; by instructions the applied
// upgrade is 6.5% cheaper beyond the floor, and the 2x target is still not met (about 14x the floor
// in instructions, 3-4x in wall time).
//
// Fifth round (the merge of the changed agencies). Callgrind, instructions of one UpgradeApplied run
// (main at 70070f0 before):
//                                     before     after
//   merging the 500 changed agencies  107.4 M     35.9 M
//   PlanUpgrade                       173.2 M     99.1 M
//   whole run beyond the floor        316.3 M    242.2 M   (open, plan, apply, trees, close; the
//                                                          toggles also catch the fixture's opens,
//                                                          so the floor reads 78.2 M in both)
// The merge read both pages into page models and wrote the new one back. Now the old page is only a
// source of values: a scanner walks its records by each kind's field layout (learnt once from the
// field lists) without building a string, and the carried values are taken from the stored fields as
// the reader would show them. The new record's bytes are kept and only the carried fields are
// rewritten when reading and writing its page would give back the same bytes: fields in the
// writer's form, every text in the program language without `$`-words, unique names, parents the
// reader resolves and the writer writes back as stored. Any other page (and every damaged one) goes
// the old way, so results and errors are unchanged; a test holds the two ways side by side over a
// table of pages. The upgraded files, their dumps and the plans (text and --json) of this fixture
// and of the demo are byte-identical before and after. What is left of the merge: walking the 13,500
// records of the two pages (14 M), the checks and the splice (7 M), parsing the two records' heads
// (3.3 M) and the plan's lists of carried values (about 3 M). Times, alternating the two builds twice
// (load 3-3.8 from other builds), medians of 5:
//                     before (rounds 1/2)                after (rounds 1/2)
//   UpgradeApplied    148 / 125 ms wall, 80 / 76 ms CPU  121 / 101 ms wall, 62 / 56 ms CPU
//   OpenClose         45 / 43 ms wall, 15 / 14 ms CPU    44 / 47 ms wall, 14 / 15 ms CPU
//   peak_heap_MB      7.70                               7.73
// The 2x target is still not met: the rest of the run (applying, the trees, expanding records) is
// the other areas' work.
//
// Fifth round (records and storage). Callgrind, instructions of one run (main at 70070f0 before; a
// run counted from the timed part's start, so the floor is 25.0 M here in both):
//                                                     before     after
//   PlanUpgrade                                       173.4 M    165.7 M
//   applying (model::ApplyUpgrade)                     89.4 M     80.6 M
//   UpgradePlanOnly, whole run                        194.2 M    186.4 M
//   UpgradeApplied, whole run beyond the floor        320.3 M    303.3 M
// The plan finds all newer keys in the open database with one walk along its index (FindAgency and a
// change-list key folded into a new string, for each of 5,500 keys, cost 9 M; now 4 M); an added
// record that comes unchecked is no longer expanded whole: a walk over its stored form proves it sound
// (refusing exactly what expanding refuses) and its check is read from the first 256 bytes (the 500
// added records cost about 9.5 M instead of 12 M: the walk is not much cheaper than expanding, the
// copy and the parse of the whole value are what is saved; one that comes checked, 71 here, or whose
// head does not read, still goes the whole way, which also names the damage). Applying writes the replaced and added
// records with one append and one pass over the index (WriteStoredRecords) instead of 571 AddRecord
// and ReplaceRecord calls, each inserting into the index and offering a copy to the cache (AddRecord,
// ReplaceRecord and FindRecord cost 30.7 M, their compression 21.9 M of it). Values read together
// that lie densely (the thousands of tree attributes) are read with one read and no sort (the sort
// of their positions cost 8.3 M). The 45 M aimed at is not reached: what is left of this area is
// mostly compressing the 571 written records (21.9 M), expanding the 1,071 merged and checked ones
// (23.3 M), walking the 500 added ones (5.6 M) and opening the newer edition (13.8 M, half of it
// deciphering its container). The IndexEntry sorts (32 M) and most CompareKeys calls that a whole
// callgrind run shows belong to building the fixture (SaveDatabaseState), not to the timed part,
// where they cost 0.3 M. Tried and dropped: a walk that takes a whole control word at a time (no
// faster on these records) and reading the tree attributes into their pairs without a list of values
// between (0.1 M). The upgraded files, their dumps and the plans (text and --json) of this fixture and
// of the demo are byte-identical before and after.
//
// Fifth round (the trees: load, marks, write). Callgrind, instructions of one UpgradeApplied run, main
// at 70070f0 before; the floor (OpenClose) is the same in both:
//                                              before     after
//   keeping the old tree attributes (undo)        6.4 M      -
//   writing the newer edition's tree attributes   8.5 M      -
//   loading the newer trees                      40.4 M     18.6 M
//   marks from the records' heads                30.4 M     22.1 M
//   writing the trees                            20.4 M     21.4 M
//   the trees in all                            106.2 M     62.1 M
//   whole run beyond the floor                  320.3 M    276.0 M
// The trees are written once: the session builds them from the plan's attributes (not written and read
// back), sets their marks and writes them as the model holds them, where the newer edition's were
// written first and overwritten by the save at once; the write now meets the old database's values,
// more of which differ. Being last, and all or nothing by itself, it needs no copy of the old tree
// attributes for the undo. Loading groups the items in a small vector of views (no map of copied keys,
// no key built per item), the builder keeps only the last item's ancestors while items come in tree
// order (as saving writes them) and sorts each level by merging the runs already in order with the
// collator's comparison of texts kept in one buffer (a sort key costs several comparisons); the
// marks read a record's check in place instead of parsing its header. Left for the storage: expanding
// the first 256 bytes of 5,500 records (9.9 M, about 1,800 instructions a record), reading the records
// whole for it (3.0 M) and finding 11,000 tree keys in the index (6.1 M: the keys come in tree order,
// so each is a search of its own); sorting the fixture's levels (7.8 M) is mostly its agency names,
// which it never stores in collation order.
// Results: every attribute and record of the upgraded demo and fixture is the same, byte for byte as
// stored (`qdbtool dump --stored`), the dumps and plans are identical, and so are the files once packed;
// the unpacked .mfd files differ in bytes no value uses (the newer edition's tree values that were
// written and then overwritten, about 20 KB in the fixture, 1 KB in the demo, are no longer there).
// The 35 M aimed at for the trees is not reached: the applied upgrade is 14% cheaper beyond the floor.
// Times at load 5-6 (other builds), alternating the builds twice, medians of 5, tell nothing finer:
// UpgradeApplied 120 / 130 ms wall, 64.4 / 65.9 ms CPU before; 126 / 107 ms wall, 66.8 / 56.0 ms CPU
// after; OpenClose 40.8-43.6 ms wall, 10.3-14.1 ms CPU in both.
//
// Sixth round (the plan's side: merge, expansion, compression). Callgrind, instructions of one
// UpgradeApplied run collected in PlanUpgrade and AgencySession::ApplyUpgrade, main at 1798d8a before:
//                                              before     after
//   parameter stream scanner (Next)              13.9 M     11.9 M
//   AgencyMerger::Merge                          35.8 M     32.7 M
//   walking added records (StoredValueLength)     5.6 M      4.6 M
//   AgencyRecord::Parse                           3.6 M      3.1 M
//   ChangeList::Contains                          2.8 M      1.1 M
//   PlanUpgrade                                  91.2 M     85.1 M
//   PlanUpgrade + ApplyUpgrade                  163.0 M    156.9 M
// The scanner finds where each field lies in one tight pass (a count, and a skip for texts) and looks
// at the written forms afterwards only in the fields that have one (flags, tab positions, docking,
// line lists), a negative text count found from the counts or-ed together; the walk that proves an
// added record sound takes a whole control word at once when the input holds all its items and the
// output their largest size, testing only each reference's distance; the change list is a hash set
// of upper-case forms instead of a sorted list searched by halves; Parse cuts the head off the
// value's copy instead of copying the rest again; FindName folds letters through a table. Looked at
// and left: expanding whole records (ExpandInto 20.4 M, about 4 instructions per byte produced,
// nearly all in its fast paths) and compressing the written records (CompressPadded 21.2 M, whose
// choices are fixed by the format) have no fixed cost per call worth the name: the head prefixes
// cost 0.9 M for 6,000 calls (about 150 instructions each), not the 10.8 M once measured. Inlining
// the scanner's field accessors gained nothing and was dropped. The 20 M aimed at is not reached
// (6.1 M). The upgraded files, their dumps and the plans (text and --json) of this fixture and of
// the demo are byte-identical before and after.
//
// Sixth round (the trees' side of applying). Callgrind, instructions of AgencySession::ApplyUpgrade in
// one UpgradeApplied run (main at 1798d8a before):
//                                              before     after
//   marks from the records' heads                21.5 M     18.9 M
//   writing the trees                            20.7 M     18.0 M
//   keeping the old tree attributes (undo)        3.6 M      -     (plus freeing that copy)
//   loading the newer trees                      18.7 M     18.6 M
//   ApplyUpgrade in all                          93.2 M     84.4 M
//   PlanUpgrade                                  91.2 M     91.4 M   (reading many values now
//                                                                   goes through the visitor)
//   the two together                            184.4 M    175.8 M
// The undo no longer copies all the old tree attributes first: ReplaceAttributes reports what it is
// about to change, as it was (the values it reads to compare anyway, moved, not copied), and
// RestoreAttributes puts back only that; a failure before the trees are written has nothing to undo
// there. The heads of the records are taken from the spans as read (VisitStoredRecords) instead of
// copying every record out first. Finding many keys not in key order tries the entry after the last
// one found before halving: numbered tree keys in number order mostly follow each other in the index
// (the tree write's finds: 6.1 M to 2.1 M). The upgraded files, dumps and plans of the fixture and
// the demo are byte-identical to main's. The 20 M aimed at is not reached: 8.6 M less, 5 % of the two.
// Left: expanding the first 256 bytes of 5,500 records (9.9 M, the compressor's), building 5,540
// key/value strings for the tree write (5.8 M) and the old values and keys the undo keeps where most
// tree values change in an upgrade (item numbers shift), the collator's sort of the levels (7.8 M).
// Where the fifth and sixth rounds leave it (main at 70070f0 against today's build, alternating; quiet
// machine, load 0.4-1, medians of 5):
//                     70070f0                          now
//   UpgradeApplied    70.8 / 72.4 ms wall              40.1 / 49.3 / 45.7 ms wall
//                     55.0 / 58.1 ms CPU               28.4 / 37.0 / 33.8 ms CPU
//   OpenClose         22.7 / 21.4 ms wall              23.1 / 21.5 / 22.3 ms wall
//   ratio (applied)   3.1-3.4x wall                    1.7-2.3x wall (2.05x by the medians' median)
//   peak_heap_MB      7.7                              9.6 (the spans of records read together)
// Two more rounds of this build after it: 45.6 / 52.4 ms against 21.7 / 22.7 ms (2.1x, 2.3x). The 2x
// target is about met, not reliably.
// A further round on the trees' side of applying (an undo of the tree write that keeps only what it
// changes, record heads visited in the read buffer, finds that try the next entry first) cut 8.6 M
// instructions but made this benchmark slower, 55-60 ms against 40-49 ms alternately: its runs then
// took about 700 page faults more each (17,400 against 6,300 in 20 runs), nearly all on fresh memory
// the allocator had handed back to the system after the previous run (a run's large read buffers
// come from mmap or from a trimmed heap top). With glibc's trim and mmap thresholds fixed
// (GLIBC_TUNABLES=glibc.malloc.trim_threshold=67108864:glibc.malloc.mmap_threshold=33554432) it took
// fewer faults than this build and ran in 44 ms; one `hirelark-db upgrade` of the fixture, a fresh
// process either way, took 111-124 ms with it and 114-130 ms without. It was not kept, since this
// benchmark is how the target is judged; it is worth taking up again together with read buffers that
// do not depend on the allocator's trimming.
//
// Seventh round (reading the newer edition in place). The newer edition is opened read-only, and a
// file opened read-only (ReadOnly set before it is assigned) now gets no working copies: its data
// section is read from the container file itself, kept open, and only the bytes read are deciphered
// (the generator jumps to a range's start by squaring). Opening it no longer deciphers the whole
// 5.4 MB section into a memory file (about 1,350 shmem pages written and freed per run). Per
// iteration (21 repetitions minus 1, divided by 20; main at 46365bc before):
//                                   before             after
//   PlanUpgrade (callgrind)         85.2 M             80.8 M   (opening the newer edition 13.8 M ->
//                                                               7.6 M; deciphering what is read 1.9 M)
//   UpgradeApplied page faults      43                 35
//   UpgradeApplied syscalls         1,325              1,297    (pwrite64 55 -> 43, memfd_create 8 -> 6)
//   UpgradePlanOnly page faults     192                77
//   OpenClose                       153 syscalls, 0 faults, ApplyKeystream 22.7 M: unchanged
// In time the gain is small beside this machine's noise (another build running, load 2-3.5; main's
// build and this one alternately, medians of 9): UpgradePlanOnly 21.2 / 21.9 / 22.7 / 25.2 ms CPU
// before, 21.4 / 21.2 / 20.3 / 21.0 ms after; at load 0.3-1.8 UpgradeApplied took 41.0 ms CPU
// before and 36.4 ms after (one round, medians of 5). Wall times at that load moved by 20 ms
// between rounds of the same build and say nothing either way.
// Tried and dropped: reading the records of a plan in longer sweeps (a stretch read whole when the
// wanted bytes are at least 1/16 of it, into a kept 96 KB buffer, each value deciphered alone) cut
// the preads from 1,170 to 728 per run but gained no CPU time measurably (UpgradePlanOnly 20.2
// against 19.2 ms, medians of three rounds): the kernel then copies ten times the bytes. Deciphering
// each value alone instead of the stretch read costs more for the thousands of small attributes.
//
// Seventh round (the trees' side of applying, taken up again). The sixth round's trees' side is back,
// and where its faults came from is known: glibc serves a block at or above its mmap threshold
// (128 KB at first) from fresh mapped pages, and when such a block is freed it raises that threshold
// to the block's size and its trim threshold to twice that; a heap whose free top passes the trim
// threshold is given back to the system, and the next run faults it in again (~11.6 us a page
// here). Main's 1 MB read spans, mapped and freed, happened to lift the trim threshold to 2.1 MB,
// above a run's swing; the sixth round's runs freed a smaller largest block (1.9 MB threshold), swung
// the heap ~2.4 MB a run (the tree write on top of the plan's peak) and faulted ~700 pages more.
// Nothing here tunes glibc; the run needs less memory above what the plan already holds, in fewer
// and smaller blocks:
//   - many stored values are read through one buffer of at most 64 KB, reused stretch by stretch
//     (a value larger than it gets a read of its own), not spans of up to 1 MB; the records' heads
//     are visited in it, nothing is copied per record; OverwriteMany's stretches are 64 KB too;
//   - the tree write builds its keys and values in one buffer sized from a count of the items
//     (ReplaceAttributeViews takes views of them), not two strings per item in a list grown by
//     doubling; ReplaceAttributes compares the current values as read and keeps, for the undo, only
//     the old bytes of those that change, in one buffer (AttributesBefore) reserved once;
//   - appended values (records and attributes) are written from where they lie with one pwritev,
//     not first copied together (a 1 MB string for the records);
//   - the index takes added entries by merging in place from the back; the records' stored forms
//     built for the write are freed before the trees are built.
// Per run (21 one-iteration repetitions less one, divided by 20; PlanUpgrade + ApplyUpgrade in
// callgrind; "merged": with main's newer edition read in place, whose main had 35 faults a run):
//                          main 46365bc   sixth back   this round   merged
//   page faults                43            716           306        395
//   OpenClose page faults       0              -           156        156   (see below)
//   pread64 / pwrite64       1181 / 55     1180 / 55    1336 / 54   1325 / 42   (+3 pwritev)
//   brk                        0.7            6.0           7.2        9.8
//   peak_heap_MB               9.6            9.4           7.65       7.69
//   ApplyUpgrade             93.4 M         84.6 M        74.0 M     74.1 M
//     marks from heads       21.5 M         18.9 M        19.1 M     19.2 M
//     writing the trees      20.7 M         18.0 M         9.7 M      9.7 M
//   PlanUpgrade              85.2 M         85.5 M        86.4 M     82.1 M   (main alone: 80.8 M)
//   the two together        178.6 M        170.2 M       160.4 M    156.2 M
// The target is not met: the faults are not down to main's. The run's heap still swings about
// 1.1 MB a run (the tree write: its buffer, views, ReplaceAttributes' lists and the undo's bytes)
// and this process's trim threshold is 1.29 MB (a 644 KB block of the merge, mapped once and
// freed), so the free at the end of applying gives it back each run. Past this point it is layout:
// freeing a list of keys earlier lowered the peak and raised the count (306 to 367). With the
// thresholds fixed (GLIBC_TUNABLES=glibc.malloc.trim_threshold=4194304, which also stops their
// adjusting) main takes 1,458 faults a run and this round 82. The floor moves with it: the fixture is
// built in this process, main's build of it freed 1 MB spans that lifted the thresholds, this one
// does not, and OpenClose's open (LoadIndex, 3 x 384 KB) is now trimmed at each close: 156 faults a
// run that are no cost of this code (its ratio to the floor is flattered by about 2 ms).
// PlanUpgrade's 1.3 M more: values are read in 64 KB stretches, more reads (and, read in place,
// more deciphering starts) than spans of 1 MB.
// Left: expanding the heads (ExpandStoredPrefix 9.9 M for 5,500 heads, all within the first guess of
// 256 bytes; the expansion stops at the end of a control word, so a smaller guess saves little and
// retries cost more), the std::function calls per head (0.5 M), the collator's sort of the levels.
// Times (main's build at 46365bc and this one alternately, load 1.1-1.4, medians of 5):
//   UpgradeApplied   main 53.9 / 53.1 / 51.0 ms wall, 38.5 / 38.7 / 37.2 ms CPU
//                    this 52.3 / 66.7 / 50.1 ms wall, 38.1 / 52.6 / 38.6 ms CPU
//   OpenClose        main 23.0 / 24.2 / 20.4 ms wall; this 23.4 / 22.4 / 25.5 ms wall
// No gain shows in time: the instructions saved (about 18 M) are what the faults cost.
//
// Eighth round (the codecs' hot loops: ExpandInto and CompressPadded). Callgrind, one run of
// PlanUpgrade + AgencySession::ApplyUpgrade, before = main at 9ad7468:
//   ExpandInto           28.8 M -> 26.9 M   (whole records for the merge and 5,500 heads for marks)
//   CompressPadded       21.2 M -> 21.2 M   (unchanged)
//   the two together    155.4 M -> 153.4 M  (-1.2 %)
// The records are small (a block expands to about 1 KB), so what counts is per block, not per
// byte. Two changes: a reference closer than 8 bytes is copied in overlapping 8-byte steps instead
// of byte by byte (-1.3 M), and the one or two words of a block before 18 bytes are produced, which
// went through the checked item-by-item loop, take the whole-word literal path with each reference
// tested against the output's start (-0.6 M). Tried and dropped, each measured worse or no better:
// asking the whole-word paths for only the output room a word's references need (+0.6 M: almost
// no word was refused for room), or for only the input its references take (+0.1 M); expanding a
// run inside the whole-word paths (-0.03 M: after a run the block seldom has a word's room left,
// and those runs are where the checked loop's 136 K items a run come from); in the compressor a
// table cleared only when a wider position base runs out, instead of 8 KB cleared per block
// (+0.2 M: the wider base cost a register in the item loop, more than the clearing saved).
// Left: the checked loop after runs near a block's end (about 1 M), the compressor's item loop
// (17 M, its choices fixed by the format) and its up-front hashing (3.5 M).
//
// Eighth round (the merge and the marks). Callgrind, instructions per run (PlanUpgrade +
// AgencySession::ApplyUpgrade; main at 9ad7468 before):
//                                   before      after
//   AgencyMerger::Merge (500)       32.9 M      29.9 M
//   marks from the records          19.0 M      17.0 M
//   PlanUpgrade                     81.6 M      78.7 M
//   ApplyUpgrade                    73.8 M      71.8 M
//   the two together               155.4 M     150.5 M   (-3.1 %)
// The merge reads each record's head in place, in the buffer the record was expanded into
// (AgencyRecord::ReadHeadView: texts as views, the check and the recipient block's size read from
// the header text): the parameter streams are views into it (no copy of the record and no cut of
// its head per record), no header is taken apart into lines unless its check must change, and a
// head whose check stays as it was is written back as the bytes it was read from. The marks take what
// they need of the 1,000 records the upgrade wrote (their check and category text) from the plan,
// so only the 4,500 others are read and expanded for their heads; damaged records are still left
// out (the upgrade writes none: a damaged record stops the plan).
// Tried and dropped: IsCheckedIn and HeaderLines::Parse finding CR LF with memchr (no fewer
// instructions: the lines are short); heads carrying the category text only of checked records
// (0.25 M, and the head of every record is part of ForEachAgencyHead's contract).
// Left: the two scans (ScanOldPage 9.6 M, FindSplices 12.5 M: ParameterStreamScanner::Next is most
// of both, ~800 instructions a control), expanding 1,000 whole records (20.5 M) and 4,500 heads
// (8 M) in the compressor, the plan's carried and lost values (strings per value, ~2.7 M). Page faults per run unchanged (~0 with the harness's fixed
// thresholds), peak_heap_MB 7.69. Times at load 2-5 (other builds running) say nothing either way:
// UpgradeApplied 85.9 / 68.0 / 91.2 ms wall, 34.8 / 39.1 / 38.7 ms CPU against OpenClose 46.2 /
// 42.5 / 37.6 ms wall, 11.3 / 14.2 / 13.0 ms CPU (three rounds, medians of 5); main's release build
// on disk predates 9ad7468 and is no fair comparison. With main's codec round (above) merged in:
// 148.7 M a run (main with it alone: 153.4 M), the upgraded demo and fixture byte for byte the same.
//
// Where the seventh and eighth rounds leave it (main at 46365bc against today's build, alternating
// four variants three times on a quiet machine, load 1.1-1.3, medians of 5; "fixed" is this harness's
// fixed allocator thresholds, given to the older build through GLIBC_TUNABLES, "moving" glibc's own):
//                         46365bc moving     46365bc fixed      now fixed          now moving
//   UpgradeApplied wall   48.3-55.7 ms       47.4-51.9 ms       38.8-42.4 ms       46.1-50.2 ms
//   UpgradeApplied CPU    36.1-43.1 ms       35.3-36.3 ms       27.6-28.6 ms       33.3-34.9 ms
//   OpenClose wall        19.6-23.5 ms       18.2-23.3 ms       17.6-20.6 ms       18.3-22.9 ms
//   ratio (wall)          2.37-2.54x         2.03-2.85x         2.06-2.20x         2.19-2.52x
//   page faults a run     (not counted)      (not counted)      ~0.25              ~340
// The upgrade itself is about a fifth cheaper in CPU time (35-36 -> 28 ms) and a sixth in wall time,
// but the floor is mostly waiting for the disk (its CPU time is 8-9 ms of 18-21), so the ratio stays
// about 2.1x: the 2x aimed at is not met. With glibc's moving thresholds the fresh faults (~340 a run,
// about 12 us each on this paravirtualised machine) cost what the rounds saved.
//
// Ninth round (the rebuilt trees and their marks). Callgrind, instructions per run (PlanUpgrade +
// AgencySession::ApplyUpgrade; main at f06b47a before):
//                                   before      after
//   loading the newer trees         18.4 M      15.4 M   (sorting the levels 7.7 M -> 6.6 M)
//   marks from the records          16.3 M      13.1 M   (the 4,500 heads 11.1 M -> 8.7 M)
//   writing the trees                9.7 M       8.8 M
//   ApplyUpgrade                    71.1 M      64.0 M
//   PlanUpgrade                     77.6 M      77.4 M   (header lines found faster, see below)
//   the two together               148.7 M     141.3 M   (-5.0 %)
// A record's head expands into one buffer kept for the whole walk (ExpandStoredPrefixInto: no string
// per head, nothing copied out of the codec's scratch) and is read as views (util::TakeText); a
// slice's category texts are kept one after another in one string until the slice is visited, and
// one head is handed to every visit. The check line is found by its LF (memchr, an empty line at
// once) where a search for CR LF went byte by byte; ParseDecimal looks for spaces to trim only when
// there is one at either end. A checked record's category lines are walked as views and their
// items found a level at a time (FindByPath split each growing path again from the top); a text
// that itself holds char 7 is still looked up whole. Loading places a tree's items straight into
// their places when they are numbered 0 to n-1, each once (as saving numbers them; any other
// numbering is sorted as before), matches each item's key against the key saving writes, built
// once per number, and moves the texts straight into the new item. The levels are merged pass by
// pass through scratch kept for the whole tree (std::inplace_merge took a buffer from the heap for
// every merge), as pointers to their texts' views; a level already in order still takes one
// comparison per item and is left as it is. Writing the trees puts each item's key and value into
// room made at once, its numbers written in place. IndexesInDataOrder sorts the record indexes as
// numbers keyed by position instead of a stable sort through the index.
// Looked at and left: the collator's comparisons (76,000 a run here: the fixture's levels are
// stored out of collation order, so the merge is near n log n; about 100 instructions each in the
// C locale, more in others; QCollator's sort keys cost more than the comparisons they save, in C and
// in en_US alike, measured), expanding the
// heads (ExpandInto 6.3 M for 4,500 heads of about 120 bytes: the first guess of 256 bytes fixes how
// much of each record is checked for damage, so it stays), the tree write's index finds (CompareKeys
// 4.7 M in ApplyUpgrade: tree keys in number order are not in key order). The upgraded demo and
// fixture, their dumps and the plans (text and --json) are byte for byte the same as main's.
// Times (main's build at f06b47a and this one alternately, three rounds, medians of 5; load 2.4-3.9
// from other builds, so the wall times say little):
//   UpgradeApplied   main 48.6 / 43.8 / 46.5 ms wall, 31.6 / 30.4 / 31.4 ms CPU
//                    this 47.1 / 41.7 / 37.7 ms wall, 31.3 / 27.7 / 26.7 ms CPU
//   OpenClose        main 34.1 / 26.5 / 29.3 ms wall, 10.8 / 10.2 / 10.0 ms CPU
//                    this 29.8 / 27.3 / 19.4 ms wall, 10.6 / 10.1 / 8.6 ms CPU
// Page faults a run ~0.1-0.2 in both; peak_heap_MB 7.69 -> 7.72 (the heads' buffer and texts).
//
// Ninth round (the merge's scans). Callgrind, instructions per run (PlanUpgrade + AgencySession::
// ApplyUpgrade, two runs collected and halved; main at f06b47a before):
//                                          before      after
//   ParameterStreamScanner::Next           11.9 M       5.3 M   (~820 -> ~365 a record, 14,500 records)
//   ScanOldPage (the old pages)             9.7 M       4.6 M
//   FindSplices (the new pages)            12.6 M       9.4 M
//   WriteSpliced                            2.1 M       1.6 M
//   AgencyMerger::Merge (500)              29.9 M      21.0 M
//   PlanUpgrade                            77.6 M      68.7 M
//   ApplyUpgrade                           71.1 M      71.1 M
//   the two together                      148.7 M     139.8 M   (-8.9 M, -6.0 %)
// The scanner learns each kind's record as runs of 4-byte values, each ending in a text's count: a
// record is walked a run at a time, one length check for all of a run's values and one for the text
// after it, where every field took a check, a decode and a branch. Where the written forms are kept
// (flags and tab positions 0 or 1, docking codes, line lists) is looked at only when storedAsWritten()
// is asked, which the old page's scan never does; a docking code is checked by its range, no longer
// through a decimal string. FieldOf and Text are always inlined (the compiler left a dozen calls a
// record; the sixth round's plain `inline` gained nothing). The merger keeps the old controls' texts
// as views into the old record (or the old page's models, or the texts it translated) instead of
// assigning five strings a control; compares short texts with a loop instead of string_view::compare
// and memcmp calls, and looks for `$` and char 7 in texts of up to 32 bytes by a loop instead of
// memchr; builds the spliced record by appending to a string reserved at once (no stream, no
// WriteText per field, the head copied once, not into a stream and again); sorts the replacements
// of each record alone (records come in order); looks for an old control from after the one found
// last (pages mostly keep their order); a name's check against the page's names is inlined.
// Results unchanged: the oracle's upgraded demo and fixture, their dumps and plans (text and --json)
// are byte-identical; the scanner's damage errors are the reader's as before, now also held against
// the reader for every text count of a stream set to the edge values (negative, 0, the rest of the
// stream and one more, the largest) and storedAsWritten() against the page writer for every 4-byte
// value at the edges. Tried and dropped: the spliced record written into a string resized at once
// (its zero-fill of ~3 KB a record is counted per byte: +1.7 M); the plan's values assigned in place
// (a string's assign costs more than the temporary's move).
// Left: the run loop (~15 instructions a text), the checks of FindSplices (~200 instructions a
// record, a dozen field look-ups), the plan's carried and lost values (3.8 M: five strings each, two
// of them allocated), the names' checks (linear over a page's names, ~100 instructions a record).
// Times (main's build and this one alternately, load 2.6-4 from other builds, medians of 5, then 10):
//   UpgradeApplied   main 47.3 / 55.0 / 39.8 / 46.9 / 47.4 ms wall, 33.9 / 34.1 / 27.2 / 30.6 / 31.7 ms CPU
//                    this 56.5 / 64.0 / 48.5 / 42.9 / 48.8 ms wall, 33.8 / 37.1 / 31.3 / 28.9 / 31.8 ms CPU
//   OpenClose        main 22.6 / 28.1 / 33.4 ms wall, 10.4 / 11.9 / 10.7 ms CPU
//                    this 29.2 / 29.2 / 29.9 ms wall, 12.2 / 11.4 / 10.7 ms CPU
// The ~1.5 ms of CPU the instructions stand for is below what the load moves between rounds.
// With main's ninth round of the trees merged in: 132.4 M a run (PlanUpgrade 68.5 M, ApplyUpgrade
// 63.9 M; main with it alone: 141.3 M), the upgraded demo and fixture byte for byte the same. Against
// main's build at f06b47a, alternately, load 1.9-3.1, medians of 5:
//   UpgradeApplied   f06b47a 49.6 / 61.2 / 59.7 ms wall, 37.6 / 42.8 / 43.7 ms CPU
//                    merged  43.2 / 48.3 / 59.5 ms wall, 28.6 / 33.5 / 43.2 ms CPU
//   OpenClose        f06b47a 24.7 / 24.7 / 27.3 ms wall; merged 22.9 / 24.8 / 28.8 ms wall
//
// Ninth round (the plan's reads and the index finds). Callgrind, instructions per run (PlanUpgrade +
// AgencySession::ApplyUpgrade, two runs collected and halved; main at 63d174e before):
//                                          before      after
//   reading the newer tree attributes       4.8 M       2.5 M   (ReadAttributes -> ReadStoredAttributes)
//   TIndexList::findAll (all callers)       5.7 M       3.7 M
//     the tree write's finds (~11,000)      2.2 M       1.5 M
//     IndexesOf (the newer keys)            2.4 M       1.8 M
//   CompareKeys                             6.0 M       3.3 M
//   operator new and malloc                 8.1 M       5.9 M
//   PlanUpgrade                            77.4 M      74.9 M
//   ApplyUpgrade                           63.9 M      61.0 M
//   the two together                      141.3 M     135.9 M   (-5.4 M, -3.8 %)
// The index finds many keys searching each onwards from the place of the one before when it comes
// after it (steps of 1, 2, 4, ... then halving within the last step; a neighbour costs two
// comparisons), any other by halving the whole index; before, keys out of order as a whole were
// each found by halving. Tree keys in number order fall into one run of key order for each length
// of number (1-9, 10-99, ...), so nearly all of them are now found a few entries on; comparisons
// say at once when they meet the key. Keys to insert are checked against the index the same way,
// and sorted only when they are not in order already. The newer edition's tree attributes are read
// into one buffer (storage::StoredAttributes: keys and stored bytes, places kept as offsets) and
// handed on as views to the tree load and the tree write, where each took two strings before.
// Looked at and left: the whole records' expansion (Expanded: AgencyMerger::Merge takes its two
// texts as strings, so a reused buffer would only move the copy), StoredValueLength (the walk over
// the codec's blocks that proves an added record sound: it lies in the codec's loops), sorting the
// tree attributes' values by position to read them (0.4 M).
// Results unchanged: the oracle's upgraded demo and fixture, their dumps and plans (text and --json)
// are byte-identical; storage_tests find keys in every order (number order, key order, backwards,
// shuffled, repeated, in another case, absent) as FindRecord finds each.
// With main's merge scans (above) merged in: 126.9 M a run (PlanUpgrade 65.9 M, ApplyUpgrade 61.0 M;
// main with them alone: 132.4 M). Times against main's release build on disk (f06b47a, so before
// all three ninth rounds: most of the gap below is theirs), alternately, load 1.1, medians of 5:
//   UpgradeApplied   main 54.9 / 57.4 / 43.6 ms wall, 39.2 / 42.1 / 30.3 ms CPU
//                    this 43.6 / 44.1 / 41.2 ms wall, 29.0 / 29.5 / 29.5 ms CPU
//   OpenClose        main 26.7 / 23.1 / 20.9 ms wall, 12.4 / 9.8 / 9.8 ms CPU
//                    this 25.8 / 21.7 / 17.9 ms wall, 12.5 / 10.0 / 8.2 ms CPU
// Page faults a run ~0-0.2 in both; peak_heap_MB 7.72 -> 7.41.
//
// Where the ninth round leaves it: 126.9 M instructions a run (PlanUpgrade 65.9 M, ApplyUpgrade
// 61.0 M), from 148.7 M at f06b47a and ~178.6 M at 46365bc; the upgraded demo and fixture, their dumps
// and plans still byte for byte those of 46365bc. Wall times on the quiet machine (nothing else
// running, load 0.8-1.2) moved more than ever from run to run of the same build (35-57 ms for the
// upgrade), so here are all of them. Alternating with f06b47a five times, medians of 5:
//                     f06b47a                                 now
//   UpgradeApplied    43.6-54.9 ms wall (median 48.3),        35.0-57.1 ms wall (median 43.6),
//                     28.3-39.3 ms CPU (median 33.1)          24.3-41.3 ms CPU (median 29.7)
//   OpenClose         22.0-24.2 ms wall (median 23.1)         20.7-25.4 ms wall (median 22.5)
//   ratio (wall)      1.89-2.40x (median 2.05)                1.69-2.51x (median 1.94)
// With the eleven runs of the same hour against 46365bc (fixed thresholds: 1.99-2.99x, median 2.46),
// the sixteen runs of today's build give 1.67-2.51x, median 1.97x: about at 2x, not reliably below
// it. What is left is mostly the codec (expanding 1,000 whole records and 4,500 heads 25.5 M,
// compressing 571 records 21.2 M, proving 500 copied records sound 4.6 M), the merge (21 M), loading,
// marking and writing the trees (37 M) and opening the newer edition (7.5 M); ~1,300 preads a run
// (the 1,000 records of the plan read one by one) are kernel time the floor does not have.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agencydb/AgencyConstants.h"
#include "agencydb/AgencyDatabase.h"
#include "agencydb/AgencySession.h"
#include "agencydb/AgencyUpgrade.h"
#include "params/ParameterPageModel.h"
#include "params/ParameterStream.h"
#include "storage/QDB.h"
#include "util/MemoryStream.h"

namespace {

namespace fs = std::filesystem;
using namespace hirelark::model;

constexpr int kAgencies = 5000;
constexpr int kChanged = 500;
constexpr int kNew = 500;
const CompanionNames kCompanions{"agencies-details.qdb", "agencies-words.qdb", "agencies-languages.qdb"};

std::string AgencyName(int a) {
    return std::string(1, static_cast<char>('A' + a % 26)) + "gency " + std::to_string(a);
}

TControlModel& Add(TParameterPageModel& page, ControlKind kind, const std::string& name) {
    auto control = NewControlModel(kind);
    control->name = name;
    control->parentField = control->parent = std::string(kMainAreaName);
    control->visible = true;
    TControlModel& added = *control;
    page.FParameters.push_back({std::string(ListKey(kind)), std::move(control)});
    return added;
}

void Stamp(TParameter& p, const std::string& field, const std::string& value) {
    p.FFieldName = field;
    p.FReportCaption = "Caption of " + field;
    p.FShownValue = p.FSentValue = value;
    p.FShownLanguage = p.FReportTextLanguage = "en";
    p.FReportText = p.FReportCaption;
}

// The agency's page; the newer edition's form of a changed agency renames the phone edit and adds
// one edit.
std::string ParameterStream(int a, bool changedForm) {
    TParameterPageModel page;
    const char* fields[] = {"name", "email", "phone", "salary"};
    for (int i = 0; i < 4; ++i) {
        auto& label = static_cast<TLabelModel&>(Add(page, ControlKind::Label, "Label" + std::to_string(i)));
        label.caption = label.param.FProgramText = std::string("Your ") + fields[i];
        label.param.FShownLanguage = "en";
        const std::string name = (changedForm && i == 2) ? "PhoneEdit" : "Edit" + std::to_string(i);
        auto& edit = static_cast<TEditModel&>(Add(page, ControlKind::Edit, name));
        edit.text = std::string(fields[i]) + " of agency " + std::to_string(a);
        Stamp(edit.param, fields[i], edit.text);
    }
    if (changedForm) {
        auto& years = static_cast<TEditModel&>(Add(page, ControlKind::Edit, "Edit9"));
        years.text = "3";
        Stamp(years.param, "years", "3");
    }
    auto& memo = static_cast<TMemoModel&>(Add(page, ControlKind::Memo, "Memo1"));
    memo.lines = "Street " + std::to_string(a) + "\r\n120 00 Prague";
    Stamp(memo.param, "address", memo.lines);
    auto& combo = static_cast<TComboBoxModel&>(Add(page, ControlKind::ComboBox, "Combo1"));
    combo.items = {"Developer", "Tester", "Manager"};
    combo.param.FValues = {"dev", "test", "mgr"};
    combo.text = "Tester";
    combo.itemIndex = 1;
    Stamp(combo.param, "job", "test");
    auto& check = static_cast<TCheckBoxModel&>(Add(page, ControlKind::CheckBox, "Check1"));
    check.checked = a % 2 == 0;
    check.caption = check.param.FProgramText = "Newsletter";
    Stamp(check.param, "news", check.checked ? "yes" : "");
    check.param.FCheckedValue = "yes";
    for (int r = 0; r < 2; ++r) {
        auto& radio =
            static_cast<TRadioButtonModel&>(Add(page, ControlKind::RadioButton, "Radio" + std::to_string(r)));
        radio.checked = r == a % 2;
        radio.caption = radio.param.FProgramText = r == 0 ? "Full time" : "Part time";
        radio.param.FCheckedValue = r == 0 ? "full" : "part";
        Stamp(radio.param, "time", radio.checked ? radio.param.FCheckedValue : "");
    }
    hirelark::util::MemoryStream out;
    WriteParameterStream(page, out);
    return out.bytes();
}

AgencyRecord Record(int a, bool changedForm) {
    AgencyRecord record;
    record.categoryText =
        "Tree2\x07"
        "Field " +
        std::to_string(a % 40);
    record.header.Parse("URL: http://agency" + std::to_string(a) +
                        ".example/register\r\nMethod: Post\r\nSubject: " + AgencyName(a));
    record.header.SetChecked(a % 7 == 0);
    record.parameterStream = ParameterStream(a, changedForm);
    return record;
}

// One edition: agencies [0, count), the first `changed` of every ten with the changed form.
void WriteEdition(const std::string& path, int count, bool newer) {
    AgencyDatabase db;
    db.Create(path, kCompanions);
    db.SetIdentityName("agencies.mfd");
    TreeModel& trees = db.Trees();
    TreePage& agencyTree = trees.AddPage(std::string(kAgencyTreeName), "Agencies", "Agencies");
    TreePage& fields = trees.AddPage("Tree2", "Fields", "Fields");
    std::vector<TreeItem*> letters, fieldItems;
    for (char c = 'A'; c <= 'Z'; ++c) {
        letters.push_back(&agencyTree.AddTopLevel(std::string(1, c)));
    }
    for (int f = 0; f < 40; ++f) {
        fieldItems.push_back(&fields.AddTopLevel("Field " + std::to_string(f)));
    }
    std::vector<std::string> changed;
    for (int a = 0; a < count; ++a) {
        const std::string name = AgencyName(a);
        letters[static_cast<size_t>(a % 26)]->AddChild(name, name, a % 7 == 0);
        fieldItems[static_cast<size_t>(a % 40)]->AddChild(name, name, false);
        const bool inChangeList = newer && a < kAgencies && a % (kAgencies / kChanged) == 0;
        db.WriteAgency(name, Record(a, inChangeList));
        if (inChangeList) {
            changed.push_back(name);
        }
    }
    // Saving the state rewrites every attribute, so the change list is written after it.
    db.SaveDatabaseState("en");
    std::string changeList;
    int chunk = 1;
    for (const auto& name : changed) {
        changeList += (changeList.empty() ? "" : "\x07") + name;
        if (changeList.size() > kDefinitionChunkLimit) {
            db.Storage().WriteAttributeString(std::string(kChangeListPrefix) + std::to_string(chunk++), changeList);
            changeList.clear();
        }
    }
    if (!changeList.empty()) {
        db.Storage().WriteAttributeString(std::string(kChangeListPrefix) + std::to_string(chunk), changeList);
    }
    db.Close();
}

struct Fixture {
    std::string folder;
    std::string original;  // the open database as built
    std::string work;      // the copy each run works on
    std::string newer;

    bool keep = false;  // HIRELARK_BENCH_UPGRADE_FOLDER names an empty folder to build in and keep

    Fixture() {
        if (const char* given = std::getenv("HIRELARK_BENCH_UPGRADE_FOLDER"); given != nullptr && *given != 0) {
            folder = given;
            keep = true;
        } else {
            std::string pattern = (fs::temp_directory_path() / "bench-upgrade-XXXXXX").string();
            folder = ::mkdtemp(pattern.data());
        }
        fs::create_directory(folder + "/original");
        fs::create_directory(folder + "/newer");
        original = folder + "/original/agencies.mfd";
        newer = folder + "/newer/agencies-2.mfd";
        work = folder + "/agencies.mfd";
        WriteEdition(original, kAgencies, false);
        WriteEdition(newer, kAgencies + kNew, true);
        for (const auto& entry : fs::directory_iterator(folder + "/original")) {
            fs::copy_file(entry.path(), folder + "/" + entry.path().filename().string());
        }
    }
    ~Fixture() {
        std::error_code ec;
        if (!keep) {
            fs::remove_all(folder, ec);
        }
    }
    void FreshCopy() const { fs::copy_file(original, work, fs::copy_options::overwrite_existing); }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

// Heap bytes held now and the most held since counting began. Only the measuring run counts: the
// counting (malloc_usable_size and atomic updates on every allocation and free) would otherwise weigh on
// the timed runs, and on the upgrade, which allocates far more often, more than on its floor. Signed, so
// that freeing a block allocated before counting began only lowers the figure.
std::atomic<bool> counting{false};
std::atomic<int64_t> heapNow{0};
std::atomic<int64_t> heapPeak{0};

struct Outcome {
    size_t replaced = 0, added = 0, carried = 0;
};

// One open, upgrade or plan (as asked) and close of a fresh copy of the database.
Outcome Once(const Fixture& data, bool plan, bool apply) {
    Outcome outcome;
    AgencyDatabase db;
    db.Open(data.work);
    if (plan) {
        if (!apply) {
            db.Storage().SetReadOnly(true);
        }
        const UpgradePlan result = PlanUpgrade(db, data.newer);
        if (apply) {
            // As hirelark-db applies it: trees rebuilt, their marks from the records, written.
            AgencySession session(db);
            session.ApplyUpgrade(result, nullptr);
        }
        outcome.replaced = result.replaced.size();
        outcome.added = result.added.size();
        outcome.carried = result.carried.size();
    }
    db.Close();
    return outcome;
}

// The most heap memory one run holds at once beyond what was held before it, in MB.
double PeakMegabytes(const Fixture& data, bool plan, bool apply) {
    data.FreshCopy();
    heapNow = 0;
    heapPeak = 0;
    counting = true;
    Once(data, plan, apply);
    counting = false;
    return static_cast<double>(heapPeak.load()) / (1024.0 * 1024.0);
}

// Page faults of the process so far: touching memory the process had not used yet, or had given back.
long MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void Run(benchmark::State& state, bool plan, bool apply) {
    Fixture& data = Data();
    const double peak = PeakMegabytes(data, plan, apply);
    Outcome outcome;
    const long faultsBefore = MinorFaults();
    for (auto _ : state) {
        state.PauseTiming();
        data.FreshCopy();
        state.ResumeTiming();
        outcome = Once(data, plan, apply);
    }
    state.counters["peak_heap_MB"] = peak;
    state.counters["faults"] = benchmark::Counter(static_cast<double>(MinorFaults() - faultsBefore),
                                                  benchmark::Counter::kAvgIterations);
    if (plan) {
        // The workload as planned, so that a fixture that lost its change list shows.
        state.counters["replaced"] = static_cast<double>(outcome.replaced);
        state.counters["added"] = static_cast<double>(outcome.added);
        state.counters["carried"] = static_cast<double>(outcome.carried);
    }
}

void BM_UpgradeApplied(benchmark::State& state) {
    Run(state, true, true);
}
BENCHMARK(BM_UpgradeApplied)->Unit(benchmark::kMillisecond);

void BM_UpgradePlanOnly(benchmark::State& state) {
    Run(state, true, false);
}
BENCHMARK(BM_UpgradePlanOnly)->Unit(benchmark::kMillisecond);

void BM_OpenClose(benchmark::State& state) {
    Run(state, false, false);
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting allocation for the peak_heap_MB counter (only while the measuring run counts).
void* operator new(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    if (counting.load(std::memory_order_relaxed)) {
        const int64_t now = heapNow += static_cast<int64_t>(malloc_usable_size(p));
        int64_t peak = heapPeak.load();
        while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
        }
    }
    return p;
}
void operator delete(void* p) noexcept {
    if (p != nullptr && counting.load(std::memory_order_relaxed)) {
        heapNow -= static_cast<int64_t>(malloc_usable_size(p));
    }
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

int main(int argc, char** argv) {
    // glibc's allocator moves its mmap and trim thresholds up to the largest mmapped block freed so
    // far, so whether a run's freed memory goes back to the system at its end (and must be faulted in
    // again by the next run, at a cost that varies between machines) depends on what happened to be
    // freed before, down to how the fixture was built. Both are fixed here, for every benchmark alike,
    // so that the runs compare by the work they do; peak_heap_MB gives their memory and faults the page
    // faults each run still takes. HIRELARK_BENCH_DYNAMIC_MALLOC=1 keeps glibc's moving thresholds.
    if (const char* dynamic = std::getenv("HIRELARK_BENCH_DYNAMIC_MALLOC"); dynamic == nullptr || *dynamic == 0) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
