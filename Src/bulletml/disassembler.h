#pragma once
// Readable listings of compiled expressions, numbers and node trees, for
// tests and debugging. One item per line, children indented by two spaces.
//
//   expression  "2+3*$1"       number            node tree
//   add                        const 3           bullet label="b1"
//     const 2                  param $2            speed: const 3 [aim]
//     mul                      sysvar _fps (2)     value 0: local abc
//       const 3                local abc           count: const 30
//       param $1               global score        action
//                              object hp             ...
//                              parent hp
//                              expr ... (the expression below, indented)

#include <string>

class BulletML_Node;
class BulletML_Node_Number;
struct CalcToken;

std::string disassembleExpression(const CalcToken* root);
std::string disassembleNumber(const BulletML_Node_Number& number);
std::string disassembleNodeTree(const BulletML_Node* root);
