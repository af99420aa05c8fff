#pragma once
// The endgame classes of the built-in tablebases in their fixed id order: 1-5 three men,
// 6-35 four men, 36-145 five men (0 is the placeholder "kk", which has no table).
// A name lists the first-named side's men after its "k", then the other side's after the
// second "k", each side's men in the order q, r, b, n, p.

namespace nativetablebases {

inline constexpr int TB_CLASS_COUNT = 146;

// X(id, name) for every class with a table.
#define TB_CLASS_LIST(X) \
  X(1, kpk) \
  X(2, knk) \
  X(3, kbk) \
  X(4, krk) \
  X(5, kqk) \
  X(6, kpkp) \
  X(7, knkp) \
  X(8, knkn) \
  X(9, kbkp) \
  X(10, kbkn) \
  X(11, kbkb) \
  X(12, krkp) \
  X(13, krkn) \
  X(14, krkb) \
  X(15, krkr) \
  X(16, kqkp) \
  X(17, kqkn) \
  X(18, kqkb) \
  X(19, kqkr) \
  X(20, kqkq) \
  X(21, kppk) \
  X(22, knpk) \
  X(23, knnk) \
  X(24, kbpk) \
  X(25, kbnk) \
  X(26, kbbk) \
  X(27, krpk) \
  X(28, krnk) \
  X(29, krbk) \
  X(30, krrk) \
  X(31, kqpk) \
  X(32, kqnk) \
  X(33, kqbk) \
  X(34, kqrk) \
  X(35, kqqk) \
  X(36, kppkp) \
  X(37, kppkn) \
  X(38, kppkb) \
  X(39, kppkr) \
  X(40, kppkq) \
  X(41, knpkp) \
  X(42, knpkn) \
  X(43, knpkb) \
  X(44, knpkr) \
  X(45, knpkq) \
  X(46, knnkp) \
  X(47, knnkn) \
  X(48, knnkb) \
  X(49, knnkr) \
  X(50, knnkq) \
  X(51, kbpkp) \
  X(52, kbpkn) \
  X(53, kbpkb) \
  X(54, kbpkr) \
  X(55, kbpkq) \
  X(56, kbnkp) \
  X(57, kbnkn) \
  X(58, kbnkb) \
  X(59, kbnkr) \
  X(60, kbnkq) \
  X(61, kbbkp) \
  X(62, kbbkn) \
  X(63, kbbkb) \
  X(64, kbbkr) \
  X(65, kbbkq) \
  X(66, krpkp) \
  X(67, krpkn) \
  X(68, krpkb) \
  X(69, krpkr) \
  X(70, krpkq) \
  X(71, krnkp) \
  X(72, krnkn) \
  X(73, krnkb) \
  X(74, krnkr) \
  X(75, krnkq) \
  X(76, krbkp) \
  X(77, krbkn) \
  X(78, krbkb) \
  X(79, krbkr) \
  X(80, krbkq) \
  X(81, krrkp) \
  X(82, krrkn) \
  X(83, krrkb) \
  X(84, krrkr) \
  X(85, krrkq) \
  X(86, kqpkp) \
  X(87, kqpkn) \
  X(88, kqpkb) \
  X(89, kqpkr) \
  X(90, kqpkq) \
  X(91, kqnkp) \
  X(92, kqnkn) \
  X(93, kqnkb) \
  X(94, kqnkr) \
  X(95, kqnkq) \
  X(96, kqbkp) \
  X(97, kqbkn) \
  X(98, kqbkb) \
  X(99, kqbkr) \
  X(100, kqbkq) \
  X(101, kqrkp) \
  X(102, kqrkn) \
  X(103, kqrkb) \
  X(104, kqrkr) \
  X(105, kqrkq) \
  X(106, kqqkp) \
  X(107, kqqkn) \
  X(108, kqqkb) \
  X(109, kqqkr) \
  X(110, kqqkq) \
  X(111, kpppk) \
  X(112, knppk) \
  X(113, knnpk) \
  X(114, knnnk) \
  X(115, kbppk) \
  X(116, kbnpk) \
  X(117, kbnnk) \
  X(118, kbbpk) \
  X(119, kbbnk) \
  X(120, kbbbk) \
  X(121, krppk) \
  X(122, krnpk) \
  X(123, krnnk) \
  X(124, krbpk) \
  X(125, krbnk) \
  X(126, krbbk) \
  X(127, krrpk) \
  X(128, krrnk) \
  X(129, krrbk) \
  X(130, krrrk) \
  X(131, kqppk) \
  X(132, kqnpk) \
  X(133, kqnnk) \
  X(134, kqbpk) \
  X(135, kqbnk) \
  X(136, kqbbk) \
  X(137, kqrpk) \
  X(138, kqrnk) \
  X(139, kqrbk) \
  X(140, kqrrk) \
  X(141, kqqpk) \
  X(142, kqqnk) \
  X(143, kqqbk) \
  X(144, kqqrk) \
  X(145, kqqqk)

inline constexpr const char* TB_CLASS_NAMES[TB_CLASS_COUNT] = {
    "kk",
#define TB_CLASS_NAME_ENTRY(id, name) #name,
    TB_CLASS_LIST(TB_CLASS_NAME_ENTRY)
#undef TB_CLASS_NAME_ENTRY
};

}  // namespace nativetablebases
