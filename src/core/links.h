// The doubly linked lists of the object pool and the screen pool: a list is a head and a tail
// node that stay in place, with the members between them; a node has next and prev pointers.
#pragma once

template <class List>
void linkEmpty(List& list) {
  list.head.next = &list.tail;
  list.head.prev = nullptr;
  list.tail.next = nullptr;
  list.tail.prev = &list.head;
}

template <class Node>
void linkAfter(Node* at, Node* node) {
  node->prev = at;
  node->next = at->next;
  at->next->prev = node;
  at->next = node;
}

template <class Node>
void unlink(Node* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}
